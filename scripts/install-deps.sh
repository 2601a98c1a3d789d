#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
# Does nothing when everything is there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqscintilla2-qt6-dev libgl-dev
  libbz2-dev zlib1g-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  bzip2 python3 xvfb xauth locales util-linux
  vsftpd python3-pyftpdlib python3-openssl openssl libsodium23 libcap2 microsocks
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3
  curl time linux-perf
)

# The number-text tests also run under a German locale.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
}

# Debian's FTP servers conflict with each other (all provide "ftp-server"),
# so pure-ftpd and proftpd are unpacked into folders of their own instead of
# installed beside vsftpd: the test peers run them by hand on high ports,
# never as services. The libraries they link are in the list above.
# unpack_package PACKAGE FOLDER PROGRAM: does nothing when PROGRAM is there.
unpack_package() {
  local package=$1 folder=$2 program=$3
  [ -x "$folder/$program" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  # A machine that never ran "apt-get update" has no package lists yet.
  (cd "$tmp" && apt-get download -qq "$package") ||
    { $SUDO apt-get update -qq && (cd "$tmp" && apt-get download -qq "$package"); }
  $SUDO mkdir -p "$folder"
  $SUDO dpkg-deb -x "$tmp/${package}"_*.deb "$folder"
  rm -rf "$tmp"
}
unpack_peers() {
  unpack_package pure-ftpd /opt/kestrun-peers/pure-ftpd usr/sbin/pure-ftpd
  unpack_package proftpd-core "${PROFTPD_HOME:-/opt/kestrun-peers/proftpd}" usr/sbin/proftpd
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ((${#missing[@]} == 0)); then
  ensure_locale
  unpack_peers
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locale
unpack_peers
