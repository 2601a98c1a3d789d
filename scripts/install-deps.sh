#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need:
# compilers, Qt, the libraries the code links. No server, no test tool: those
# come with scripts/install-test-deps.sh. Does nothing when all is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/apt_packages.sh
. "$root/scripts/apt_packages.sh"

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libqscintilla2-qt6-dev libgl-dev
  libbz2-dev zlib1g-dev libssl-dev
  libcurl4-openssl-dev
  libgmime-3.0-dev
  libsqlite3-dev libsystemd-dev libzip-dev libfontconfig-dev
  # Databases: Qt SQL's ODBC driver, the driver manager, SQLite's ODBC driver.
  libqt6sql6-odbc unixodbc libsqliteodbc
  # The HTML form dialog: a browser engine and its web channel.
  qt6-webengine-dev qt6-webchannel-dev
  # The editor's association of script files (update-mime-database).
  shared-mime-info
)

install_packages "${packages[@]}"
