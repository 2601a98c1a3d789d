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
# base+21.. the servers, base+30.. the proxies, base+100..base+199 passive
# data ports.
PEER_PORT_BASE=${PEER_PORT_BASE:-39000}
FTP_PY_PORT=$((PEER_PORT_BASE + 21))
FTP_FIXTURE_PORT=$((PEER_PORT_BASE + 22))
FTP_BANNER421_PORT=$((PEER_PORT_BASE + 23))
FTP_VSFTPD_PORT=$((PEER_PORT_BASE + 24))
FTP_UNUSED_PORT=$((PEER_PORT_BASE + 29))
SOCKS5_PORT=$((PEER_PORT_BASE + 30))
SOCKS5_AUTH_PORT=$((PEER_PORT_BASE + 31))
SOCKS4_PORT=$((PEER_PORT_BASE + 32))
# Local ports that the active-mode tests give the client as its data port
# range; nothing listens there.
ACTIVE_PORT_FIRST=$((PEER_PORT_BASE + 40))
SOCKS5_USER=kestrun-socks
SOCKS5_PASS=socks-secret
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
port_enable=YES
connect_from_port_20=NO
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

# Waits until something listens on 127.0.0.1:$1 (bounded).
wait_for_port() {
  local port=$1 name=$2
  for _ in $(seq 1 100); do
    if timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "start.sh: $name did not listen on port $port" >&2
  return 1
}

# SOCKS5 through microsocks: one proxy without authentication, one that
# wants a user name and password.
start_microsocks() {
  if ! command -v microsocks >/dev/null; then
    echo "start.sh: microsocks not started (the microsocks package is missing)" >&2
    return 0
  fi
  microsocks -i 127.0.0.1 -p "$SOCKS5_PORT" >"$PEER_DIR/microsocks.log" 2>&1 &
  echo $! >"$PEER_DIR/microsocks.pid"
  microsocks -i 127.0.0.1 -p "$SOCKS5_AUTH_PORT" -u "$SOCKS5_USER" -P "$SOCKS5_PASS" \
    >"$PEER_DIR/microsocks-auth.log" 2>&1 &
  echo $! >"$PEER_DIR/microsocks-auth.pid"
  wait_for_port "$SOCKS5_PORT" microsocks
  wait_for_port "$SOCKS5_AUTH_PORT" "microsocks with a password"
  {
    echo "SOCKS5_PORT=$SOCKS5_PORT"
    echo "SOCKS5_AUTH_PORT=$SOCKS5_AUTH_PORT"
    echo "SOCKS5_USER=$SOCKS5_USER"
    echo "SOCKS5_PASS=$SOCKS5_PASS"
  } >>"$PEER_DIR/ftp-peers.env.new"
}

start_socks4_fixture() {
  rm -f "$PEER_DIR/socks4.log"
  /usr/bin/python3 "$here/socks4_fixture.py" --port "$SOCKS4_PORT" --log "$PEER_DIR/socks4.log" \
    >"$PEER_DIR/socks4.out" 2>&1 &
  echo $! >"$PEER_DIR/socks4.pid"
  wait_for_port "$SOCKS4_PORT" "SOCKS4 fixture"
  echo "SOCKS4_PORT=$SOCKS4_PORT" >>"$PEER_DIR/ftp-peers.env.new"
  echo "SOCKS4_LOG=$PEER_DIR/socks4.log" >>"$PEER_DIR/ftp-peers.env.new"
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
  echo "ACTIVE_PORT_FIRST=$ACTIVE_PORT_FIRST"
} >"$PEER_DIR/ftp-peers.env.new"
start_pyftpdlib
start_vsftpd
start_microsocks
start_socks4_fixture
mv "$PEER_DIR/ftp-peers.env.new" "$PEER_DIR/ftp-peers.env"
