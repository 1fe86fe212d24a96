#!/usr/bin/env bash
# Rebuilds the main window's pictures in resources/res/ (needs qtbase5-dev).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
g++ -std=c++17 -O1 -fPIC "$ROOT/scripts/artwork/app_art.cpp" -o "$TMP/app_art" $(pkg-config --cflags --libs Qt5Gui)
"$TMP/app_art" "$ROOT/resources/res"
