#!/bin/sh
# Draws the stubs' default icon, platform/windows/resources/sfxstub.ico: a
# box with an arrow into it, one image of 32 pixels in 16 colours (766
# bytes; Windows scales it for the other sizes), kept small for the stubs'
# size budget. The icon is committed; run this only to change it
# (ImageMagick).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 32; do
    # Coordinates are drawn on a 48-pixel grid and scaled to the size.
    at() { awk -v s="$size" -v p="$*" 'BEGIN {
        n = split(p, v, " "); out = "";
        for (i = 1; i <= n; i++) { split(v[i], xy, ",");
            out = out sprintf("%s%d,%d", i > 1 ? " " : "", xy[1] * s / 48 + 0.5, xy[2] * s / 48 + 0.5) }
        print out }'; }
    line=$(( size >= 32 ? 2 : 1 ))
    convert -size "${size}x${size}" xc:none -strokewidth "$line" \
        -fill '#2f5d8a' -stroke '#1d3d5c' -draw "rectangle $(at 5,17 42,43)" \
        -fill '#c8d6e5' -draw "rectangle $(at 5,17 42,23)" \
        -fill '#f2b134' -stroke '#8a5a00' \
        -draw "polygon $(at 20,3 28,3 28,17 35,17 24,31 13,17 20,17)" \
        "png32:$work/icon$size.png"
done
convert "$work/icon32.png" -colors 16 \
    "$here/platform/windows/resources/sfxstub.ico"
ls -l "$here/platform/windows/resources/sfxstub.ico"
