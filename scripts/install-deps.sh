#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent: when all
# packages are present it does nothing (no apt-get update, no network).
set -euo pipefail

packages=(
  g++ cmake make ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev qt6-httpserver-dev
  qt6-websockets-dev qt6-l10n-tools
  qml6-module-qtwebchannel libqt6webchannel6 qt6-webchannel-dev qt6-declarative-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  qcoro-qt6-dev nlohmann-json3-dev libsqlitecpp-dev libsqlite3-dev sqlite3
  qtkeychain-qt6-dev gnome-keyring libsecret-tools
  xvfb xauth dbus dbus-x11 trayer x11-utils
  at-spi2-core python3 python3-gi gir1.2-atspi-2.0 xdotool imagemagick
  fonts-manrope tzdata
  makeself desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
