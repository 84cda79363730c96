#!/bin/sh
# Draws the installer's two pictures from the brand artwork with netpbm:
#   wizard-images.sh MARK.png WORDMARK.png OUTPUT_FOLDER
#   welcome.bmp  164 x 314, beside the welcome and finish pages: the wave of the brand mark and
#                the wordmark in white on the brand's teal
#   header.bmp   150 x 57, at the right of the other pages' header: the brand mark on white
# Modern UI shows 24-bit BMP files at these sizes (at 96 dpi) without stretching them.
set -eu
mark=$1 wordmark=$2 out=$3
teal='#0F7F8C'   # the brand mark's own background, so its square melts into the panel
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pngtopam -alphapam "$mark" > "$tmp/mark.pam"

# The welcome panel: the mark near the top, the wordmark (its shape, painted white) near the foot.
ppmmake "$teal" 164 314 > "$tmp/panel.ppm"
pamscale -width 140 "$tmp/mark.pam" > "$tmp/mark140.pam"
pamcomp -xoff=12 -yoff=36 "$tmp/mark140.pam" "$tmp/panel.ppm" > "$tmp/panel-mark.ppm"
pngtopam -alpha "$wordmark" | pamscale -width 132 > "$tmp/wordmark-alpha.pgm"
height=$(pamfile "$tmp/wordmark-alpha.pgm" | sed 's/.* by \([0-9]*\) .*/\1/')
ppmmake white 132 "$height" > "$tmp/white.ppm"
pamcomp -alpha="$tmp/wordmark-alpha.pgm" -xoff=16 -yoff=$((314 - 40 - height)) \
    "$tmp/white.ppm" "$tmp/panel-mark.ppm" | ppmtobmp -quiet -bpp=24 > "$out/welcome.bmp"

# The header: the mark, 49 px, with a margin to the header's right and bottom edges.
ppmmake white 150 57 > "$tmp/header.ppm"
pamscale -width 49 "$tmp/mark.pam" | pamcomp -xoff=97 -yoff=4 - "$tmp/header.ppm" \
    | ppmtobmp -quiet -bpp=24 > "$out/header.bmp"
