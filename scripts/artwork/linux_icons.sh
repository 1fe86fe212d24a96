#!/usr/bin/env bash
# Renders the desktop icon's PNG sizes from its SVG (needs rsvg-convert, Debian librsvg2-bin).
set -euo pipefail
dir="$(cd "$(dirname "$0")/../../resources/linux/icons" && pwd)"
for s in 16 24 32 48 64 128 256; do
    mkdir -p "$dir/${s}x${s}"
    rsvg-convert -w "$s" -h "$s" "$dir/vexlogger.svg" -o "$dir/${s}x${s}/vexlogger.png"
done
