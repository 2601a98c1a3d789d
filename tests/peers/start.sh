#!/usr/bin/env bash
# Starts the network peers the tests talk to, on 127.0.0.1 only.
# Each peer writes its pid to $PEER_DIR so that stop.sh can end it, and the
# ports and logins the tests need are published in $PEER_DIR/ftp-peers.env.
set -euo pipefail
PEER_DIR=${PEER_DIR:-/tmp/kestrun-peers}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$PEER_DIR"

# Ports on 127.0.0.1, from PEER_PORT_BASE (29000) on, so that two checkouts
# can run their peers side by side with different bases and peer folders:
# base+21.. the servers, base+100..base+449 the passive data ports of vsftpd
# and pure-ftpd (proftpd's are the kernel's, see start_proftpd). The default
# keeps every port below the kernel's ephemeral ports (32768 and up), where an
# outgoing connection of some test could hold one just when a peer wants to
# listen on it.
PEER_PORT_BASE=${PEER_PORT_BASE:-29000}
FTP_PY_PORT=$((PEER_PORT_BASE + 21))
FTP_FIXTURE_PORT=$((PEER_PORT_BASE + 22))
FTP_BANNER421_PORT=$((PEER_PORT_BASE + 23))
FTP_VSFTPD_PORT=$((PEER_PORT_BASE + 24))
FTP_PY_TLS_PORT=$((PEER_PORT_BASE + 25))
FTP_PY_TLS_WRONG_PORT=$((PEER_PORT_BASE + 26))
FTP_VSFTPD_TLS_PORT=$((PEER_PORT_BASE + 27))
FTP_PURE_PORT=$((PEER_PORT_BASE + 28))
FTP_UNUSED_PORT=$((PEER_PORT_BASE + 29))
SOCKS5_PORT=$((PEER_PORT_BASE + 30))
SOCKS5_AUTH_PORT=$((PEER_PORT_BASE + 31))
SOCKS4_PORT=$((PEER_PORT_BASE + 32))
# Local ports that the active-mode tests give the client as its data port
# range; nothing listens there. They lie 10000 below the base.
ACTIVE_PORT_FIRST=$((PEER_PORT_BASE - 10000 + 40))
SOCKS5_USER=kestrun-socks
SOCKS5_PASS=socks-secret
FTP_PROFTPD_PORT=$((PEER_PORT_BASE + 33))
FTP_PROFTPD_RESTART_PORT=$((PEER_PORT_BASE + 34))
FTP_FIREWALL_PORT=$((PEER_PORT_BASE + 50)) # one port per dialect, base+50..base+55
PROFTPD=${PROFTPD:-/opt/kestrun-peers/proftpd/usr/sbin/proftpd}
FTP_USER=kestrun
FTP_PASS=peer-secret
POSTGRES_PORT=$((PEER_PORT_BASE + 35))
POSTGRES_USER=kestrun
POSTGRES_PASS=db-peer-secret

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

# A throwaway authority and the certificates it signs, for the TLS servers:
# server.pem names 127.0.0.1 and localhost; wrong-name.pem (same authority)
# names only a host that is not this one.
TLS_DIR="$PEER_DIR/tls"
TLS_CLIENT_PASS=client-secret
make_certificates() {
  rm -rf "$TLS_DIR"
  mkdir -p "$TLS_DIR"
  (
    cd "$TLS_DIR"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Kestrun test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    sign() { # name, subjectAltName
      openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
      printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
      openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days 30 \
        -extfile "$1.ext" 2>/dev/null
      cat "$1.pem" "$1.key" >"$1-bundle.pem"
      rm -f "$1.csr" "$1.ext"
    }
    sign server "IP:127.0.0.1,DNS:localhost"
    sign wrong-name "DNS:elsewhere.invalid"
    # A client certificate whose key is protected by a pass phrase.
    openssl req -x509 -newkey rsa:2048 -keyout client.key -out client.pem -days 30 -subj "/CN=kestrun client" \
      -passout "pass:$TLS_CLIENT_PASS" 2>/dev/null
    chmod 600 ./*.key ./*-bundle.pem
  )
}

start_pyftpdlib() {
  local root="$PEER_DIR/pyftpdlib" tls=()
  rm -rf "$root"
  mkdir -p "$root"
  if /usr/bin/python3 -c "import OpenSSL" 2>/dev/null; then
    tls=(--tls-port "$FTP_PY_TLS_PORT" --tls-wrong-port "$FTP_PY_TLS_WRONG_PORT" --tls-dir "$TLS_DIR")
  else
    echo "start.sh: pyftpdlib without TLS (needs python3-openssl)" >&2
  fi
  /usr/bin/python3 "$here/ftp_fixture.py" --port "$FTP_PY_PORT" --fixture-port "$FTP_FIXTURE_PORT" \
    --banner-port "$FTP_BANNER421_PORT" --root "$root" --user "$FTP_USER" --password "$FTP_PASS" \
    >"$PEER_DIR/pyftpdlib.log" 2>&1 &
  echo $! >"$PEER_DIR/pyftpdlib.pid"
  # The TLS servers share the plain server's files and login, in a process of
  # their own.
  if ((${#tls[@]} > 0)); then
    /usr/bin/python3 "$here/ftp_fixture.py" --root "$root" --user "$FTP_USER" --password "$FTP_PASS" "${tls[@]}" \
      >"$PEER_DIR/pyftpdlib-tls.log" 2>&1 &
    echo $! >"$PEER_DIR/pyftpdlib-tls.pid"
  fi
  wait_for_banner "$FTP_PY_PORT" pyftpdlib
  wait_for_banner "$FTP_FIXTURE_PORT" "FTP fault fixture"
  if ((${#tls[@]} > 0)); then
    wait_for_banner "$FTP_PY_TLS_PORT" "pyftpdlib with TLS"
    wait_for_banner "$FTP_PY_TLS_WRONG_PORT" "pyftpdlib with a wrong-name certificate"
    echo "FTP_PY_TLS_PORT=$FTP_PY_TLS_PORT" >>"$PEER_DIR/ftp-peers.env.new"
    echo "FTP_PY_TLS_WRONG_PORT=$FTP_PY_TLS_WRONG_PORT" >>"$PEER_DIR/ftp-peers.env.new"
  fi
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
  start_vsftpd_tls "$conf"
}

# A second vsftpd, the first one's settings plus TLS: anonymous logins may
# use TLS, and a data connection must resume the control connection's
# session (require_ssl_reuse).
start_vsftpd_tls() {
  local plain_conf=$1 root="$PEER_DIR/vsftpd-tls-root" conf="$PEER_DIR/vsftpd-tls.conf"
  rm -rf "$root"
  mkdir -p "$root/pub"
  chmod 755 "$root"
  chown ftp "$root/pub"
  sed -e "s|^listen_port=.*|listen_port=$FTP_VSFTPD_TLS_PORT|" -e "s|^anon_root=.*|anon_root=$root|" \
    -e "s|^vsftpd_log_file=.*|vsftpd_log_file=$PEER_DIR/vsftpd-tls.log|" "$plain_conf" >"$conf"
  cat >>"$conf" <<CONF
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
require_ssl_reuse=YES
ssl_request_cert=NO
ssl_ciphers=HIGH
rsa_cert_file=$TLS_DIR/server.pem
rsa_private_key_file=$TLS_DIR/server.key
CONF
  vsftpd "$conf" >"$PEER_DIR/vsftpd-tls.out" 2>&1 &
  echo $! >"$PEER_DIR/vsftpd-tls.pid"
  wait_for_banner "$FTP_VSFTPD_TLS_PORT" "vsftpd with TLS"
  echo "FTP_VSFTPD_TLS_PORT=$FTP_VSFTPD_TLS_PORT" >>"$PEER_DIR/ftp-peers.env.new"
  echo "FTP_VSFTPD_TLS_ROOT=$root/pub" >>"$PEER_DIR/ftp-peers.env.new"
}

# pure-ftpd, plain and TLS on one port, with one virtual user that may
# upload. It is unpacked by scripts/install-test-deps.sh (its Debian package
# conflicts with vsftpd's) and must start as root.
PURE_FTPD_DIR=/opt/kestrun-peers/pure-ftpd
start_pure_ftpd() {
  if [ "$(id -u)" -ne 0 ] || [ ! -x "$PURE_FTPD_DIR/usr/sbin/pure-ftpd" ]; then
    echo "start.sh: pure-ftpd not started (needs root and scripts/install-test-deps.sh)" >&2
    return 0
  fi
  local root="$PEER_DIR/pure-ftpd-root" users="$PEER_DIR/pure-ftpd.passwd" db="$PEER_DIR/pure-ftpd.pdb"
  rm -rf "$root" "$users" "$db"
  mkdir -p "$root"
  chown ftp "$root"
  printf '%s\n%s\n' "$FTP_PASS" "$FTP_PASS" |
    "$PURE_FTPD_DIR/usr/bin/pure-pw" useradd "$FTP_USER" -u ftp -d "$root" -f "$users" >/dev/null
  # pure-pw's argon2 hash costs seconds per login; a SHA-512 crypt hash of
  # the test password does for a throwaway peer.
  local hash
  hash=$(openssl passwd -6 "$FTP_PASS")
  awk -F: -v OFS=: -v h="$hash" '{ $2 = h; print }' "$users" >"$users.new" && mv "$users.new" "$users"
  "$PURE_FTPD_DIR/usr/bin/pure-pw" mkdb "$db" -f "$users"
  # Passive ports of its own (vsftpd has base+100..199): parallel tree tests
  # under the sanitizers used up a shared hundred ("425 ... Address already in use").
  "$PURE_FTPD_DIR/usr/sbin/pure-ftpd" -S "127.0.0.1,$FTP_PURE_PORT" -l "puredb:$db" -E -A -H -Y 1 \
    -2 "$TLS_DIR/server.pem,$TLS_DIR/server.key" -p "$((PEER_PORT_BASE + 200)):$((PEER_PORT_BASE + 449))" \
    -P 127.0.0.1 >"$PEER_DIR/pure-ftpd.out" 2>&1 &
  echo $! >"$PEER_DIR/pure-ftpd.pid"
  wait_for_banner "$FTP_PURE_PORT" pure-ftpd
  {
    echo "FTP_PURE_PORT=$FTP_PURE_PORT"
    echo "FTP_PURE_USER=$FTP_USER"
    echo "FTP_PURE_PASS=$FTP_PASS"
    echo "FTP_PURE_ROOT=$root"
  } >>"$PEER_DIR/ftp-peers.env.new"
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

# proftpd with a virtual user (mod_auth_file). Two instances: one locked into
# the user's home folder with REST before STOR refused (AllowStoreRestart
# off), one that allows it and logs in to the home folder by its full path,
# as servers without a chroot do.
# proftpd 1.3.8 sets times with MFMT; MDTM with a time argument is read as a
# file name and refused with 550.
start_proftpd_instance() {
  local name=$1 port=$2 restart=$3 chroot=$4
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
    echo "start.sh: proftpd not started (needs root and $PROFTPD, see scripts/install-test-deps.sh)" >&2
    return 0
  fi
  # No PassivePorts: with a range, each session picks a random port of it
  # and binds it with SO_REUSEADDR before it listens, so two sessions that
  # pick the same port at once both bind it and the later listen() fails
  # ("425 PASV: Address already in use"), the more often the more tests use
  # the server at once; a wider range only makes it rarer. Without one, the
  # kernel picks a port no other socket holds in the same call that binds
  # it. A download's port then waits out TIME_WAIT among the kernel's
  # ephemeral ports, as pyftpdlib's do.
  start_proftpd_instance proftpd "$FTP_PROFTPD_PORT" off "DefaultRoot ~"
  start_proftpd_instance proftpd-restart "$FTP_PROFTPD_RESTART_PORT" on ""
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

# PostgreSQL 15 with a cluster of its own in $PEER_DIR/postgres (never the
# system service): a password login over TCP on 127.0.0.1 only, its socket in
# the data folder. initdb refuses to run as root, so root runs both programs
# as the postgres user on a folder that user owns.
POSTGRES_BIN=${POSTGRES_BIN:-/usr/lib/postgresql/15/bin}
start_postgres() {
  if [ ! -x "$POSTGRES_BIN/initdb" ]; then
    echo "start.sh: PostgreSQL not started (needs postgresql-15, see scripts/install-test-deps.sh)" >&2
    return 0
  fi
  local dir="$PEER_DIR/postgres" as=()
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    chmod 755 "$PEER_DIR"
    as=(runuser -u postgres --)
  fi
  printf '%s\n' "$POSTGRES_PASS" >"$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
  "${as[@]}" "$POSTGRES_BIN/initdb" -D "$dir/data" -U "$POSTGRES_USER" --auth=scram-sha-256 \
    --pwfile="$dir/pwfile" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  rm -f "$dir/pwfile"
  "${as[@]}" "$POSTGRES_BIN/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w \
    -o "-p $POSTGRES_PORT -k $dir/data -c listen_addresses=127.0.0.1" start >/dev/null
  {
    echo "POSTGRES_PORT=$POSTGRES_PORT"
    echo "POSTGRES_USER=$POSTGRES_USER"
    echo "POSTGRES_PASS=$POSTGRES_PASS"
    echo "POSTGRES_DATABASE=postgres"
    echo "POSTGRES_BIN=$POSTGRES_BIN"
  } >"$PEER_DIR/db-peers.env"
}

# HTTP and telnet peers, published in $PEER_DIR/net-peers.env (shared with
# the mail peers: each family replaces only its own lines there). Ports
# base+70..base+79: nginx plain and TLS, the HTTP fixture and its proxy,
# telnetd (one per connection) and the telnet fixture.
HTTP_NGINX_PORT=$((PEER_PORT_BASE + 70))
HTTP_NGINX_TLS_PORT=$((PEER_PORT_BASE + 71))
HTTP_FIXTURE_PORT=$((PEER_PORT_BASE + 72))
HTTP_PROXY_PORT=$((PEER_PORT_BASE + 73))
TELNETD_PORT=$((PEER_PORT_BASE + 74))
TELNET_FIXTURE_PORT=$((PEER_PORT_BASE + 75))
HTTP_USER=kestrun-web
HTTP_PASS=web-secret
HTTP_PROXY_USER=kestrun-proxy
HTTP_PROXY_PASS=proxy-secret
NGINX=${NGINX:-/opt/kestrun-peers/nginx/usr/sbin/nginx}
TELNETD=${TELNETD:-/opt/kestrun-peers/telnetd/usr/sbin/telnetd}

# Replaces the lines of keys beginning with $1 in net-peers.env by stdin.
publish_net_peers() {
  local env="$PEER_DIR/net-peers.env"
  touch "$env"
  { grep -v "^$1" "$env" || true; cat; } >"$env.$$"
  mv "$env.$$" "$env"
}

start_nginx() {
  if [ ! -x "$NGINX" ]; then
    echo "start.sh: nginx not started ($NGINX missing, see scripts/install-test-deps.sh)" >&2
    return 1
  fi
  local dir="$PEER_DIR/nginx"
  rm -rf "$dir"
  mkdir -p "$dir/www/private" "$dir/temp" "$dir/logs"
  printf '<html><body><img SRC="a.gif"><img src="b.gif"><a href="one.html">1</a><a HREF="two.html">2</a></body></html>\n' \
    >"$dir/www/index.html"
  printf 'the private page\n' >"$dir/www/private/page.txt"
  head -c 3000000 /dev/urandom >"$dir/www/big.bin"
  touch -d '2024-03-05 06:07:08 UTC' "$dir/www/index.html"
  printf '%s:%s\n' "$HTTP_USER" "$(openssl passwd -apr1 "$HTTP_PASS")" >"$dir/htpasswd"
  cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log stderr;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { text/html html; text/plain txt; application/octet-stream bin; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$HTTP_NGINX_PORT;
    listen 127.0.0.1:$HTTP_NGINX_TLS_PORT ssl;
    ssl_certificate $TLS_DIR/server.pem;
    ssl_certificate_key $TLS_DIR/server.key;
    root $dir/www;
    location /private/ {
      auth_basic "kestrun";
      auth_basic_user_file $dir/htpasswd;
    }
    location = /private/elsewhere { auth_basic "kestrun"; auth_basic_user_file $dir/htpasswd;
      return 301 http://127.0.0.1:$HTTP_FIXTURE_PORT/record; }
    location = /moved { return 301 /index.html; }
    location = /loop { return 301 /loop; }
    location = /to-ftp { return 301 ftp://127.0.0.1/x; }
  }
}
CONF
  "$NGINX" -p "$dir" -c "$dir/nginx.conf" -e stderr >"$PEER_DIR/nginx.log" 2>&1 &
  echo $! >"$PEER_DIR/nginx.pid"
  wait_for_port "$HTTP_NGINX_PORT" nginx
  wait_for_port "$HTTP_NGINX_TLS_PORT" "nginx with TLS"
}

start_http_peers() {
  start_nginx || return 0
  /usr/bin/python3 "$here/http_fixture.py" --port "$HTTP_FIXTURE_PORT" --proxy-port "$HTTP_PROXY_PORT" \
    --nginx-port "$HTTP_NGINX_PORT" --proxy-user "$HTTP_PROXY_USER" --proxy-pass "$HTTP_PROXY_PASS" \
    >"$PEER_DIR/http-fixture.log" 2>&1 &
  echo $! >"$PEER_DIR/http-fixture.pid"
  wait_for_port "$HTTP_FIXTURE_PORT" "HTTP fixture"
  wait_for_port "$HTTP_PROXY_PORT" "HTTP fixture proxy"
  publish_net_peers HTTP_ <<ENV
HTTP_NGINX_PORT=$HTTP_NGINX_PORT
HTTP_NGINX_TLS_PORT=$HTTP_NGINX_TLS_PORT
HTTP_NGINX_ROOT=$PEER_DIR/nginx/www
HTTP_USER=$HTTP_USER
HTTP_PASS=$HTTP_PASS
HTTP_FIXTURE_PORT=$HTTP_FIXTURE_PORT
HTTP_PROXY_PORT=$HTTP_PROXY_PORT
HTTP_PROXY_USER=$HTTP_PROXY_USER
HTTP_PROXY_PASS=$HTTP_PROXY_PASS
HTTP_TLS_CA_FILE=$TLS_DIR/ca.pem
ENV
}

start_telnet_peers() {
  local telnetd=()
  if [ -x "$TELNETD" ]; then
    telnetd=(--telnetd-port "$TELNETD_PORT" --telnetd "$TELNETD" --program "$here/telnet_peer_program.sh")
  else
    echo "start.sh: telnetd not started ($TELNETD missing, see scripts/install-test-deps.sh)" >&2
  fi
  /usr/bin/python3 "$here/telnet_fixture.py" --port "$TELNET_FIXTURE_PORT" "${telnetd[@]}" \
    >"$PEER_DIR/telnet-fixture.log" 2>&1 &
  echo $! >"$PEER_DIR/telnet-fixture.pid"
  wait_for_port "$TELNET_FIXTURE_PORT" "telnet fixture"
  {
    echo "TELNET_FIXTURE_PORT=$TELNET_FIXTURE_PORT"
    if ((${#telnetd[@]} > 0)); then
      wait_for_port "$TELNETD_PORT" telnetd
      echo "TELNETD_PORT=$TELNETD_PORT"
    fi
  } | publish_net_peers TELNET
}


# Mail peers, base+60..base+65, published in $PEER_DIR/net-peers.env.
SMTP_PLAIN_PORT=$((PEER_PORT_BASE + 60))
SMTP_LOGIN_PORT=$((PEER_PORT_BASE + 61))
SMTP_STARTTLS_PORT=$((PEER_PORT_BASE + 62))
SMTP_TLS_PORT=$((PEER_PORT_BASE + 63))
POP3_PORT=$((PEER_PORT_BASE + 64))
POP3_TLS_PORT=$((PEER_PORT_BASE + 65))
SMTP_USER=kestrun
SMTP_PASS=mail-secret
POP3_PASS=pop-secret

start_smtp_sink() {
  if ! /usr/bin/python3 -c "import aiosmtpd" 2>/dev/null; then
    echo "start.sh: SMTP sink not started (the python3-aiosmtpd package is missing)" >&2
    return 0
  fi
  local store="$PEER_DIR/smtp-sink"
  rm -rf "$store"
  mkdir -p "$store"
  /usr/bin/python3 "$here/smtp_sink.py" --plain "$SMTP_PLAIN_PORT" --login "$SMTP_LOGIN_PORT" \
    --starttls "$SMTP_STARTTLS_PORT" --tls "$SMTP_TLS_PORT" --cert "$TLS_DIR/server.pem" --key "$TLS_DIR/server.key" \
    --user "$SMTP_USER" --password "$SMTP_PASS" --store "$store" >"$PEER_DIR/smtp-sink.log" 2>&1 &
  echo $! >"$PEER_DIR/smtp-sink.pid"
  wait_for_banner "$SMTP_PLAIN_PORT" "SMTP sink"
  wait_for_banner "$SMTP_LOGIN_PORT" "SMTP sink with login"
  wait_for_banner "$SMTP_STARTTLS_PORT" "SMTP sink with STARTTLS"
  wait_for_port "$SMTP_TLS_PORT" "SMTP sink with TLS"
  publish_net_peers SMTP_ <<ENV
SMTP_PLAIN_PORT=$SMTP_PLAIN_PORT
SMTP_LOGIN_PORT=$SMTP_LOGIN_PORT
SMTP_STARTTLS_PORT=$SMTP_STARTTLS_PORT
SMTP_TLS_PORT=$SMTP_TLS_PORT
SMTP_USER=$SMTP_USER
SMTP_PASS=$SMTP_PASS
SMTP_STORE=$store
SMTP_CA_FILE=$TLS_DIR/ca.pem
ENV
}

# dovecot's POP3 server run by hand (never as a service), everything under
# $PEER_DIR/dovecot: users mail01..mail16 with one password, each a maildir
# of its own that the tests fill (owned by uid 65534). Root only.
start_dovecot() {
  if [ "$(id -u)" -ne 0 ] || ! command -v dovecot >/dev/null || [ ! -x /usr/lib/dovecot/pop3 ]; then
    echo "start.sh: dovecot not started (needs root and the dovecot-pop3d package)" >&2
    return 0
  fi
  local dir="$PEER_DIR/dovecot" i
  rm -rf "$dir"
  mkdir -p "$dir/run" "$dir/state" "$dir/home"
  chown 65534:65534 "$dir/home"
  for i in $(seq -w 1 16); do
    echo "mail$i:{PLAIN}$POP3_PASS::::::"
  done >"$dir/passwd"
  chown root:dovecot "$dir/passwd"
  chmod 640 "$dir/passwd"
  cat >"$dir/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
ssl = yes
ssl_cert = <$TLS_DIR/server.pem
ssl_key = <$TLS_DIR/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
# A refused login answers at once: the tests try wrong passwords on purpose.
auth_failure_delay = 0
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN $dir/passwd
}
userdb {
  driver = static
  args = uid=65534 gid=65534 home=$dir/home/%u mail=maildir:$dir/home/%u/Maildir
}
# Processes kept running between connections: each test connects often.
service pop3 {
  service_count = 0
  process_min_avail = 1
}
service pop3-login {
  service_count = 0
  process_min_avail = 1
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP3_PORT
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $POP3_TLS_PORT
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
CONF
  dovecot -c "$dir/dovecot.conf" -F >"$dir/dovecot.out" 2>&1 &
  echo $! >"$PEER_DIR/dovecot.pid"
  wait_for_port "$POP3_PORT" "dovecot (POP3)" || { sed -n 1,20p "$dir/dovecot.out" "$dir/dovecot.log" >&2; return 1; }
  wait_for_port "$POP3_TLS_PORT" "dovecot (POP3S)"
  publish_net_peers POP3_ <<ENV
POP3_PORT=$POP3_PORT
POP3_TLS_PORT=$POP3_TLS_PORT
POP3_PASS=$POP3_PASS
POP3_HOME=$dir/home
ENV
}

# The HTML form dialog's pages over HTTP, base+80: python3's http.server on
# a folder the tests write their pages into; its log holds every request
# line, published in $PEER_DIR/forms-peers.env.
FORMS_HTTP_PORT=$((PEER_PORT_BASE + 80))
start_forms_peer() {
  local dir="$PEER_DIR/forms-www"
  rm -rf "$dir"
  mkdir -p "$dir"
  rm -f "$PEER_DIR/forms-peers.env"
  /usr/bin/python3 -u -m http.server "$FORMS_HTTP_PORT" --bind 127.0.0.1 --directory "$dir" \
    >"$PEER_DIR/forms-http.log" 2>&1 &
  echo $! >"$PEER_DIR/forms-http.pid"
  wait_for_port "$FORMS_HTTP_PORT" "forms HTTP server" || return 0
  cat >"$PEER_DIR/forms-peers.env" <<ENV
FORMS_HTTP_PORT=$FORMS_HTTP_PORT
FORMS_HTTP_ROOT=$dir
FORMS_HTTP_LOG=$PEER_DIR/forms-http.log
ENV
}

# A CUPS scheduler for the printing tests, base+85 (base+86..89 kept for it),
# run by hand in $PEER_DIR/cups (never the system service), with a raw
# default queue whose backend keeps each job (tests/peers/cups_keep_backend.sh)
# and a second queue that takes no jobs. Published in $PEER_DIR/print-peers.env.
CUPS_PORT=$((PEER_PORT_BASE + 85))
start_cups() {
  rm -f "$PEER_DIR/print-peers.env"
  if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null || [ ! -d /usr/lib/cups/daemon ]; then
    echo "start.sh: CUPS not started (needs the cups package, see scripts/install-test-deps.sh)" >&2
    return 0
  fi
  local dir="$PEER_DIR/cups" user group entry
  rm -rf "$dir"
  mkdir -p "$dir/bin/backend" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/ppd" "$dir/jobs"
  chmod 755 "$dir" "$dir/bin" "$dir/bin/backend"
  for entry in /usr/lib/cups/*; do
    [ "$(basename "$entry")" = backend ] || ln -s "$entry" "$dir/bin/"
  done
  # Mode 0700: cupsd runs the backend as root, which may write the job folder.
  install -m 700 "$here/cups_keep_backend.sh" "$dir/bin/backend/keep"
  user=$(id -un)
  group=$(id -gn)
  if [ "$(id -u)" -eq 0 ]; then user=lp; group=lp; fi
  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User $user
Group $group
SystemGroup $(id -gn)
FileDevice No
CONF
  cat >"$dir/cupsd.conf" <<CONF
Listen 127.0.0.1:$CUPS_PORT
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow 127.0.0.1
  </Limit>
</Policy>
CONF
  cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$PEER_DIR/cupsd.pid"
  # Without the scheduler the printing tests skip; the other peers go on.
  if ! wait_for_port "$CUPS_PORT" cupsd; then
    sed -n 1,20p "$dir/log/cupsd.out" "$dir/log/error_log" >&2
    return 0
  fi
  if ! { lpadmin -h "127.0.0.1:$CUPS_PORT" -p kestrun-raw -E -v "keep:$dir/jobs" &&
    lpadmin -h "127.0.0.1:$CUPS_PORT" -d kestrun-raw &&
    lpadmin -h "127.0.0.1:$CUPS_PORT" -p kestrun-closed -E -v "keep:$dir/jobs" &&
    cupsreject -h "127.0.0.1:$CUPS_PORT" kestrun-closed; } 2>>"$dir/log/lpadmin.out"; then
    echo "start.sh: the CUPS queues could not be made (see $dir/log/lpadmin.out)" >&2
    return 0
  fi
  cat >"$PEER_DIR/print-peers.env" <<ENV
CUPS_PORT=$CUPS_PORT
CUPS_SERVER=127.0.0.1:$CUPS_PORT
CUPS_QUEUE=kestrun-raw
CUPS_CLOSED_QUEUE=kestrun-closed
CUPS_JOB_DIR=$dir/jobs
ENV
}

# The editor's update check: an HTTPS file server (server.pem) on base+90,
# the same files under wrong-name.pem on base+91 and in plain HTTP on
# base+92; every requested path goes to its log. Published in net-peers.env.
UPDATE_HTTPS_PORT=$((PEER_PORT_BASE + 90))
UPDATE_WRONG_NAME_PORT=$((PEER_PORT_BASE + 91))
UPDATE_HTTP_PORT=$((PEER_PORT_BASE + 92))

start_update_files() {
  local dir="$PEER_DIR/update-files"
  rm -rf "$dir"
  mkdir -p "$dir/www"
  : >"$dir/requests.log"
  /usr/bin/python3 "$here/https_files.py" --root "$dir/www" --log "$dir/requests.log" \
    --tls-port "$UPDATE_HTTPS_PORT" --wrong-name-port "$UPDATE_WRONG_NAME_PORT" --plain-port "$UPDATE_HTTP_PORT" \
    --tls-dir "$TLS_DIR" >"$PEER_DIR/update-files.out" 2>&1 &
  echo $! >"$PEER_DIR/update-files.pid"
  wait_for_port "$UPDATE_HTTPS_PORT" "HTTPS file server" || return 0
  wait_for_port "$UPDATE_WRONG_NAME_PORT" "HTTPS file server (wrong name)" || return 0
  wait_for_port "$UPDATE_HTTP_PORT" "HTTP file server" || return 0
  publish_net_peers UPDATE_ <<ENV
UPDATE_HTTPS_PORT=$UPDATE_HTTPS_PORT
UPDATE_WRONG_NAME_PORT=$UPDATE_WRONG_NAME_PORT
UPDATE_HTTP_PORT=$UPDATE_HTTP_PORT
UPDATE_ROOT=$dir/www
UPDATE_LOG=$dir/requests.log
UPDATE_CA_FILE=$TLS_DIR/ca.pem
ENV
}

"$here/stop.sh"
rm -f "$PEER_DIR/db-peers.env"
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
  echo "FTP_TLS_CA_FILE=$TLS_DIR/ca.pem"
  echo "FTP_TLS_CLIENT_CERT=$TLS_DIR/client.pem"
  echo "FTP_TLS_CLIENT_KEY=$TLS_DIR/client.key"
  echo "FTP_TLS_CLIENT_PASS=$TLS_CLIENT_PASS"
  echo "ACTIVE_PORT_FIRST=$ACTIVE_PORT_FIRST"
} >"$PEER_DIR/ftp-peers.env.new"
make_certificates
start_pyftpdlib
start_vsftpd
start_pure_ftpd
start_microsocks
start_socks4_fixture
start_proftpd
start_firewall
start_postgres
start_http_peers
start_telnet_peers
start_smtp_sink
start_dovecot
start_forms_peer
start_update_files
start_cups
mv "$PEER_DIR/ftp-peers.env.new" "$PEER_DIR/ftp-peers.env"
