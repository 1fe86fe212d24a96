#!/usr/bin/env bash
# Rebuilds the Capture tab and channel popup pictures (resources/res/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -O1 "$here/capture_art.cpp" -o "$tmp/capture_art" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/capture_art" "$root/resources/res"
