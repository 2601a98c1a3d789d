#!/usr/bin/env bash
# Adds what the tests need beside the build: the peers tests/peers/start.sh
# runs on 127.0.0.1 (never as system services: see apt_packages.sh), locales
# and tools. Called by ./test.sh; does nothing when all is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# shellcheck source=scripts/apt_packages.sh
. "$root/scripts/apt_packages.sh"

packages=(
  libgtest-dev libgmock-dev
  python3 xvfb xauth locales util-linux openssl
  # The editor's focus and title tests run under a real window manager on Xvfb, driven by
  # xdotool and read back with xprop (x11-utils).
  openbox xdotool x11-utils
  # Time zones, for the local times of stamps around changes of the clock.
  tzdata
  # The automation tests run a private message bus of their own.
  dbus-daemon
  # The dial-up tests put a NetworkManager stand-in on such a bus.
  python3-dbusmock
  vsftpd python3-pyftpdlib python3-openssl microsocks
  # Mail peers: an SMTP sink and a POP3 server that start.sh runs by hand.
  python3-aiosmtpd dovecot-pop3d
  # The event log and zip tests: journald, and the zip tools as readers and writers.
  systemd zip unzip 7zip
  # Libraries of the FTP servers that are unpacked below.
  libsodium23 libcap2 libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3
  # Libraries of nginx and telnetd, unpacked below; curl checks the HTTP peers by hand.
  libpcre2-8-0 libcrypt1 libkrb5-3 libk5crypto3 libcom-err2 libtinfo6 curl
  # The editor's association is read back by gio.
  libglib2.0-bin
  # The editor's print tests read their PDF files back with pdftotext.
  poppler-utils
  # The printing tests run a CUPS scheduler of their own (cupsd -f, never the service).
  cups
  # PRINTWORD's tools: LibreOffice converts documents to PDF, CUPS' lp prints them. A machine that
  # prints installs them itself; without them PRINTWORD says which is missing.
  libreoffice-writer-nogui cups-client
  # Load beside the timing-sensitive tests, to show they hold on a busy machine (by hand).
  stress-ng
)
install_packages "${packages[@]}"

# PostgreSQL for the database tests: tests/peers/start.sh makes a cluster of
# its own, so the package must make none (and start none) when it installs.
if [ ! -e /etc/postgresql-common/createcluster.d/kestrun.conf ]; then
  $SUDO mkdir -p /etc/postgresql-common/createcluster.d
  echo 'create_main_cluster = false' | $SUDO tee /etc/postgresql-common/createcluster.d/kestrun.conf >/dev/null
fi
install_packages odbc-postgresql postgresql-15

# The number-text tests also run under a German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# Debian's FTP servers conflict with each other (all provide "ftp-server"),
# so pure-ftpd and proftpd are unpacked into folders of their own instead of
# installed beside vsftpd: the test peers run them by hand on high ports.
unpack_package pure-ftpd /opt/kestrun-peers/pure-ftpd usr/sbin/pure-ftpd
unpack_package proftpd-core "${PROFTPD_HOME:-/opt/kestrun-peers/proftpd}" usr/sbin/proftpd

# nginx's package starts a server on port 80 and inetutils-telnetd's brings
# inetd on port 23: both are unpacked too, and the test peers start them on
# high ports (telnetd once per connection, from tests/peers/telnet_launcher.py).
unpack_package nginx /opt/kestrun-peers/nginx usr/sbin/nginx
unpack_package inetutils-telnetd /opt/kestrun-peers/telnetd usr/sbin/telnetd
