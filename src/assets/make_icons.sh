#!/usr/bin/env bash
# Draws the viewer's icons: a blue tile with a white page and a green printer tray.
# Needs ImageMagick. Run from anywhere; writes next to this script.
set -euo pipefail
cd "$(dirname "$0")"
draw() { # size output
  local s=$1 out=$2
  convert -size "${s}x${s}" xc:none \
    -fill '#2563eb' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $((s/6)),$((s/6))" \
    -fill white -draw "rectangle $((s*28/100)),$((s*14/100)) $((s*72/100)),$((s*62/100))" \
    -fill '#93c5fd' -draw "rectangle $((s*34/100)),$((s*24/100)) $((s*66/100)),$((s*28/100))" \
    -fill '#93c5fd' -draw "rectangle $((s*34/100)),$((s*34/100)) $((s*66/100)),$((s*38/100))" \
    -fill '#93c5fd' -draw "rectangle $((s*34/100)),$((s*44/100)) $((s*56/100)),$((s*48/100))" \
    -fill '#00A859' -draw "roundrectangle $((s*16/100)),$((s*58/100)) $((s*84/100)),$((s*82/100)) $((s/20)),$((s/20))" \
    -fill white -draw "rectangle $((s*30/100)),$((s*66/100)) $((s*70/100)),$((s*70/100))" \
    "$out"
}
tmp=$(mktemp -d)
for s in 16 32 48 64 128 256; do draw "$s" "$tmp/$s.png"; done
cp "$tmp/256.png" icon2.png
convert "$tmp"/16.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/128.png "$tmp"/256.png icon2.ico
convert "$tmp"/16.png "$tmp"/32.png "$tmp"/48.png icon.ico
rm -rf "$tmp"
