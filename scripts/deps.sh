#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Mobiczat need.
# Usage: scripts/deps.sh [build|test|bench|fuzz|deb]   (each includes what build needs; bench and
# fuzz include what test needs)
set -euo pipefail
what=${1:-build}

# libsdl2 and its text library draw the window client (mobiczat-okno) with DejaVu Sans; libdbus
# carries its notices to the desktop.
pkgs=(cmake make g++ pkg-config libncurses-dev libchafa-dev libglib2.0-dev libstb-dev libasio-dev libsqlite3-dev
  protobuf-compiler libprotobuf-dev libssl-dev zlib1g-dev libsdl2-dev libsdl2-ttf-dev libdbus-1-dev fonts-dejavu-core)
case "$what" in
  # xvfb, x11-apps (xwd), imagemagick, xdotool (the clicks and keys) and xclip (the
  # clipboard): the tests of the real window under a virtual display; dbus-daemon: its
  # session bus, for the notices. Prometheus's Python client parses the server's metrics in a
  # test.
  test|bench|fuzz) pkgs+=(googletest libgtest-dev libgmock-dev tmux locales groff-base man-db libgadu-dev finch
    xvfb x11-apps x11-utils imagemagick xdotool xclip dbus-daemon python3-prometheus-client) ;;
esac
case "$what" in
  bench) pkgs+=(libbenchmark-dev libvterm-dev) ;;
  fuzz) pkgs+=(clang libclang-rt-dev) ;;
  # Building the Debian packages the Debian way, and checking them.
  deb) pkgs+=(debhelper devscripts dpkg-dev fakeroot lintian groff-base man-db systemd) ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo "$0" "$@"
  fi
  echo "Mobiczat: missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock (two builds at once): wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
apt-get "${lock[@]}" update -qq || apt-get "${lock[@]}" update
apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
