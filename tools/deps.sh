#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need.
# Only missing packages are installed, so a second run costs nothing.
set -euo pipefail
packages=(
  cmake g++ ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libudev1 umockdev libumockdev-dev
  libsystemd-dev dbus-daemon
  srecord
  clang libclang-rt-14-dev clang-format
  nlohmann-json3-dev
  fonts-dejavu-core fonts-dejavu-extra
  librsvg2-bin dpkg-dev desktop-file-utils appstream lintian
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine wine64
  wixl msitools unzip xvfb osslsigncode openssl
  gettext
  emscripten chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
