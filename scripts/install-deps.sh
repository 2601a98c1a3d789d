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

# pure-ftpd and vsftpd conflict as Debian packages (both are "ftp-server"),
# so pure-ftpd's programs are unpacked into a folder of their own: the test
# peers run it by hand on a high port, never as a service.
PURE_FTPD_DIR=/opt/kestrun-peers/pure-ftpd
ensure_pure_ftpd() {
  [ -x "$PURE_FTPD_DIR/usr/sbin/pure-ftpd" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  # A machine that never ran "apt-get update" has no package lists yet.
  (cd "$tmp" && apt-get download -qq pure-ftpd) ||
    { $SUDO apt-get update -qq && (cd "$tmp" && apt-get download -qq pure-ftpd); }
  $SUDO mkdir -p "$PURE_FTPD_DIR"
  $SUDO dpkg-deb -x "$tmp"/pure-ftpd_*.deb "$PURE_FTPD_DIR"
  rm -rf "$tmp"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  ensure_locale
  ensure_pure_ftpd
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locale
ensure_pure_ftpd
