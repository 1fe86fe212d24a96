#!/usr/bin/env bash
# Rebuilds the device selection dialog pictures (resources/res/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -O1 "$here/multidev_art.cpp" -o "$tmp/multidev_art" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/multidev_art" "$root/resources/res"
