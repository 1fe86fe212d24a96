#!/usr/bin/env bash
# Rebuilds the Files tab and conversion dialog pictures (resources/res/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -O1 "$here/files_art.cpp" -o "$tmp/files_art" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/files_art" "$root/resources/res"
