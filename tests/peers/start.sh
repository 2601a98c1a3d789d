#!/usr/bin/env bash
# Starts the network peers the tests talk to, on 127.0.0.1 only.
# Each peer writes its pid to $PEER_DIR so that stop.sh can end it, and the
# ports and logins the tests need are published in $PEER_DIR/ftp-peers.env.
set -euo pipefail
PEER_DIR=${PEER_DIR:-/tmp/kestrun-peers}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$PEER_DIR"

# High ports on 127.0.0.1, from PEER_PORT_BASE (39000) on, so that two checkouts
# can run their peers side by side with different bases and peer folders:
# base+21.. the servers, base+100..base+199 passive data ports.
PEER_PORT_BASE=${PEER_PORT_BASE:-39000}
FTP_PY_PORT=$((PEER_PORT_BASE + 21))
FTP_FIXTURE_PORT=$((PEER_PORT_BASE + 22))
FTP_BANNER421_PORT=$((PEER_PORT_BASE + 23))
FTP_VSFTPD_PORT=$((PEER_PORT_BASE + 24))
FTP_UNUSED_PORT=$((PEER_PORT_BASE + 29))
FTP_PROFTPD_PORT=$((PEER_PORT_BASE + 40))
FTP_PROFTPD_RESTART_PORT=$((PEER_PORT_BASE + 41))
FTP_FIREWALL_PORT=$((PEER_PORT_BASE + 50)) # one port per dialect, base+50..base+55
PROFTPD=${PROFTPD:-/opt/kestrun-peers/proftpd/usr/sbin/proftpd}
FTP_USER=kestrun
FTP_PASS=peer-secret

# Waits until a server on 127.0.0.1:$1 sends its first line (bounded).
wait_for_banner() {
  local port=$1 name=$2
  for _ in $(seq 1 100); do
    if timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && head -c 3 <&3" 2>/dev/null | grep -q '^[0-9]'; then
      return 0
    fi
    sleep 0.1
  done
  echo "start.sh: $name did not answer on port $port" >&2
  return 1
}

start_pyftpdlib() {
  local root="$PEER_DIR/pyftpdlib"
  rm -rf "$root"
  mkdir -p "$root"
  /usr/bin/python3 "$here/ftp_fixture.py" --port "$FTP_PY_PORT" --fixture-port "$FTP_FIXTURE_PORT" \
    --banner-port "$FTP_BANNER421_PORT" --root "$root" --user "$FTP_USER" --password "$FTP_PASS" \
    >"$PEER_DIR/pyftpdlib.log" 2>&1 &
  echo $! >"$PEER_DIR/pyftpdlib.pid"
  wait_for_banner "$FTP_PY_PORT" pyftpdlib
  wait_for_banner "$FTP_FIXTURE_PORT" "FTP fault fixture"
}

# Anonymous read-write server in a temporary folder. vsftpd refuses a
# writable root, so uploads go to the folder "pub" below it.
start_vsftpd() {
  if [ "$(id -u)" -ne 0 ] || ! command -v vsftpd >/dev/null; then
    echo "start.sh: vsftpd not started (needs root and the vsftpd package)" >&2
    return 0
  fi
  local root="$PEER_DIR/vsftpd-root" empty="$PEER_DIR/vsftpd-empty" conf="$PEER_DIR/vsftpd.conf"
  rm -rf "$root"
  mkdir -p "$root/pub" "$empty"
  chmod 755 "$root" "$empty"
  chown ftp "$root/pub"
  cat >"$conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$FTP_VSFTPD_PORT
background=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
anon_root=$root
ftp_username=ftp
secure_chroot_dir=$empty
seccomp_sandbox=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((PEER_PORT_BASE + 100))
pasv_max_port=$((PEER_PORT_BASE + 199))
xferlog_enable=NO
vsftpd_log_file=$PEER_DIR/vsftpd.log
CONF
  vsftpd "$conf" >"$PEER_DIR/vsftpd.out" 2>&1 &
  echo $! >"$PEER_DIR/vsftpd.pid"
  wait_for_banner "$FTP_VSFTPD_PORT" vsftpd
  echo "FTP_VSFTPD_PORT=$FTP_VSFTPD_PORT" >>"$PEER_DIR/ftp-peers.env.new"
  echo "FTP_VSFTPD_USER=anonymous" >>"$PEER_DIR/ftp-peers.env.new"
  echo "FTP_VSFTPD_PASS=kestrun@localhost" >>"$PEER_DIR/ftp-peers.env.new"
  echo "FTP_VSFTPD_DIR=/pub" >>"$PEER_DIR/ftp-peers.env.new"
  echo "FTP_VSFTPD_ROOT=$root/pub" >>"$PEER_DIR/ftp-peers.env.new"
}

# proftpd with a virtual user (mod_auth_file). Two instances: one locked into
# the user's home folder with REST before STOR refused (AllowStoreRestart
# off), one that allows it and logs in to the home folder by its full path,
# as servers without a chroot do.
# proftpd 1.3.8 sets times with MFMT; MDTM with a time argument is read as a
# file name and refused with 550.
start_proftpd_instance() {
  local name=$1 port=$2 restart=$3 pasv_min=$4 pasv_max=$5 chroot=$6
  local dir="$PEER_DIR/$name" hash
  rm -rf "$dir"
  mkdir -p "$dir/home"
  chown 65534:65534 "$dir/home"
  hash=$(openssl passwd -6 -salt kestrunpeer "$FTP_PASS")
  echo "$FTP_USER:$hash:65534:65534::$dir/home:/bin/false" >"$dir/passwd"
  echo "nogroup:x:65534:" >"$dir/group"
  chmod 600 "$dir/passwd" "$dir/group"
  cat >"$dir/proftpd.conf" <<CONF
ServerType standalone
ServerName "kestrun proftpd peer"
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
Port $port
User nobody
Group nogroup
PidFile $dir/proftpd.pidfile
ScoreboardFile $dir/scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
AuthOrder mod_auth_file.c
AuthUserFile $dir/passwd
AuthGroupFile $dir/group
RequireValidShell off
$chroot
AllowOverwrite on
AllowStoreRestart $restart
PassivePorts $pasv_min $pasv_max
SystemLog $dir/proftpd.log
TransferLog none
MaxInstances 50
CONF
  "$PROFTPD" -n -c "$dir/proftpd.conf" >"$dir/proftpd.out" 2>&1 &
  echo $! >"$PEER_DIR/$name.pid"
  wait_for_banner "$port" "$name"
}

start_proftpd() {
  if [ "$(id -u)" -ne 0 ] || [ ! -x "$PROFTPD" ]; then
    echo "start.sh: proftpd not started (needs root and $PROFTPD, see scripts/install-deps.sh)" >&2
    return 0
  fi
  start_proftpd_instance proftpd "$FTP_PROFTPD_PORT" off $((PEER_PORT_BASE + 150)) $((PEER_PORT_BASE + 174)) \
    "DefaultRoot ~"
  start_proftpd_instance proftpd-restart "$FTP_PROFTPD_RESTART_PORT" on $((PEER_PORT_BASE + 175)) \
    $((PEER_PORT_BASE + 199)) ""
  {
    echo "FTP_PROFTPD_PORT=$FTP_PROFTPD_PORT"
    echo "FTP_PROFTPD_RESTART_PORT=$FTP_PROFTPD_RESTART_PORT"
    echo "FTP_PROFTPD_USER=$FTP_USER"
    echo "FTP_PROFTPD_PASS=$FTP_PASS"
    echo "FTP_PROFTPD_ROOT=$PEER_DIR/proftpd/home"
    echo "FTP_PROFTPD_RESTART_ROOT=$PEER_DIR/proftpd-restart/home"
  } >>"$PEER_DIR/ftp-peers.env.new"
}

# The firewall of the login dialects in front of the plain pyftpdlib server,
# with a throw-away certificate for the AUTH it answers itself.
FIREWALL_DIALECTS=(host hostuser open site usersite userloginuser)
start_firewall() {
  local dir="$PEER_DIR/firewall" listen=() i
  rm -rf "$dir"
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
  for i in "${!FIREWALL_DIALECTS[@]}"; do
    listen+=(--listen "${FIREWALL_DIALECTS[$i]}=$((FTP_FIREWALL_PORT + i))")
    echo "FTP_FIREWALL_${FIREWALL_DIALECTS[$i]^^}_PORT=$((FTP_FIREWALL_PORT + i))" >>"$PEER_DIR/ftp-peers.env.new"
  done
  /usr/bin/python3 "$here/ftp_firewall.py" "${listen[@]}" --upstream-port "$FTP_PY_PORT" \
    --fw-user fwuser --fw-pass fw-secret --deny-user blocked --cert "$dir/cert.pem" --key "$dir/key.pem" \
    >"$PEER_DIR/firewall.log" 2>&1 &
  echo $! >"$PEER_DIR/firewall.pid"
  for i in "${!FIREWALL_DIALECTS[@]}"; do
    wait_for_banner $((FTP_FIREWALL_PORT + i)) "firewall (${FIREWALL_DIALECTS[$i]})"
  done
  {
    echo "FTP_FIREWALL_USER=fwuser"
    echo "FTP_FIREWALL_PASS=fw-secret"
    echo "FTP_FIREWALL_DENIED_USER=blocked"
    echo "FTP_FIREWALL_CERT=$dir/cert.pem"
  } >>"$PEER_DIR/ftp-peers.env.new"
}

"$here/stop.sh"
rm -f "$PEER_DIR/ftp-peers.env" "$PEER_DIR/ftp-peers.env.new"
{
  echo "FTP_PY_PORT=$FTP_PY_PORT"
  echo "FTP_PY_USER=$FTP_USER"
  echo "FTP_PY_PASS=$FTP_PASS"
  echo "FTP_PY_ROOT=$PEER_DIR/pyftpdlib/plain"
  echo "FTP_FIXTURE_PORT=$FTP_FIXTURE_PORT"
  echo "FTP_FIXTURE_ROOT=$PEER_DIR/pyftpdlib/fixture"
  echo "FTP_BANNER421_PORT=$FTP_BANNER421_PORT"
  echo "FTP_UNUSED_PORT=$FTP_UNUSED_PORT"
} >"$PEER_DIR/ftp-peers.env.new"
start_pyftpdlib
start_vsftpd
start_proftpd
start_firewall
mv "$PEER_DIR/ftp-peers.env.new" "$PEER_DIR/ftp-peers.env"
