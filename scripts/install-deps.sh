#!/usr/bin/env bash
# Installs what building, running and testing need on Debian; does nothing when all is there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config python3 brotli
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libsecret-1-dev libcurl4-openssl-dev libbrotli-dev libpulse-dev
  libx11-dev libxi-dev libxcb1-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-xtest0-dev
  libxcb-xfixes0-dev libxcb-shape0-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # run without a display, and in Wayland sessions
  xvfb fonts-noto-cjk qt6-wayland
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    # the Windows build and its tests under wine: real keys through Xephyr and xdotool, a
    # pulse server for the microphone, python3 for the loopback release service
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
    xserver-xephyr xdotool x11-utils x11-xserver-utils xclip imagemagick icoutils dbus-x11 gnome-keyring
    python3-dbus python3-gi
    libsecret-tools pulseaudio pulseaudio-utils libcpp-httplib-dev xcompmgr
    # a real Wayland compositor with XWayland, and a window manager without a compositor
    weston xwayland openbox
  )
fi
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
