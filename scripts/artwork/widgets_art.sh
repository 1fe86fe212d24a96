#!/usr/bin/env bash
# Rebuilds the message box and input dialog pictures (resources/res/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -O1 "$here/widgets_art.cpp" -o "$tmp/widgets_art" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/widgets_art" "$root/resources/res"
