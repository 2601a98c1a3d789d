# Sourced by the install scripts: installs Debian packages that are missing,
# and never leaves a server running or enabled as a system service.

SUDO=""
if [ "$EUID" -ne 0 ]; then SUDO="sudo"; fi

# The package lists found installed whole, kept until dpkg's database next
# changes: a run with nothing to install asks dpkg nothing.
PACKAGES_CHECKED=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/kestrun/packages-checked
DPKG_STATUS=/var/lib/dpkg/status

checked_before() {
  [ "$PACKAGES_CHECKED" -nt "$DPKG_STATUS" ] || return 1
  local line
  while IFS= read -r line; do
    [ "$line" = "$*" ] && return 0
  done <"$PACKAGES_CHECKED"
  return 1
}

note_checked() {
  mkdir -p "${PACKAGES_CHECKED%/*}" 2>/dev/null || return 0
  { [ "$PACKAGES_CHECKED" -nt "$DPKG_STATUS" ] || : >"$PACKAGES_CHECKED"; } 2>/dev/null || return 0
  echo "$*" >>"$PACKAGES_CHECKED" 2>/dev/null || true
}

# One question to dpkg for all of them: a package it does not know is missing.
missing_packages() {
  local -A installed=()
  local name status p
  while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
  done <<<"$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null)"
  for p in "$@"; do
    [ -n "${installed[$p]:-}" ] || echo "$p"
  done
}

# While packages install, a policy-rc.d refuses every service start (Debian's
# maintainer scripts ask invoke-rc.d and deb-systemd-invoke, which honour it);
# on a machine run by systemd the units the packages enabled are disabled
# afterwards, so no server starts at the next boot either.
install_packages() {
  checked_before "$@" && return 0
  local missing
  mapfile -t missing <<<"$(missing_packages "$@")"
  [ -z "${missing[*]}" ] && { note_checked "$@"; return 0; }
  echo "Installing: ${missing[*]}"
  local policy=/usr/sbin/policy-rc.d own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# kestrun install: no service starts\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  local before
  before=$(list_enabled_units)
  export DEBIAN_FRONTEND=noninteractive
  local status=0
  { $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; }; } || status=$?
  ((own_policy)) && $SUDO rm -f "$policy"
  disable_new_units "$before"
  ((status == 0)) && note_checked "$@"
  return $status
}

list_enabled_units() {
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl list-unit-files --state=enabled --no-legend 2>/dev/null | awk '{print $1}' | sort
  fi
}

disable_new_units() {
  local before=$1 unit
  [ -d /run/systemd/system ] && command -v systemctl >/dev/null || return 0
  for unit in $(comm -13 <(echo "$before") <(list_enabled_units)); do
    case "$unit" in
      *.service | *.socket) $SUDO systemctl disable --now "$unit" >/dev/null 2>&1 || true ;;
    esac
  done
}

# Unpacks a package into a folder of its own instead of installing it (its
# package would conflict with another peer's or bring a service along).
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
