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
  vsftpd python3-pyftpdlib openssl
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3
  curl time linux-perf
)

# Debian's FTP servers conflict with each other (all provide ftp-server), so
# the proftpd peer is unpacked into its own folder instead of installed; the
# libraries it links are in the list above.
PROFTPD_HOME=${PROFTPD_HOME:-/opt/kestrun-peers/proftpd}
ensure_proftpd() {
  [ -x "$PROFTPD_HOME/usr/sbin/proftpd" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  (cd "$tmp" && apt-get download -qq proftpd-core)
  $SUDO mkdir -p "$PROFTPD_HOME"
  $SUDO dpkg-deb -x "$tmp"/proftpd-core_*.deb "$PROFTPD_HOME"
  rm -rf "$tmp"
}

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

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ((${#missing[@]} == 0)); then
  ensure_locale
  ensure_proftpd
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locale
ensure_proftpd
