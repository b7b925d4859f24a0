#!/usr/bin/env bash
# Draws the console's logo, public/brovask-logo.webp (480×160, transparent),
# with ImageMagick: a violet square holding a line-drawn sofa, and the name.
set -euo pipefail
cd "$(dirname "$0")/.."
font=$(fc-match -f '%{file}' 'DejaVu Sans Mono:bold')
convert -size 480x160 xc:none \
  -fill '#6E5CF9' -stroke none -draw 'rectangle 16,24 128,136' \
  -fill none -stroke '#FFFFFF' -strokewidth 5 \
  -draw 'line 36,78 36,98' -draw 'line 36,98 108,98' -draw 'line 108,98 108,78' \
  -draw 'line 36,78 48,78' -draw 'line 48,78 48,90' -draw 'line 48,90 96,90' \
  -draw 'line 96,90 96,78' -draw 'line 96,78 108,78' \
  -draw 'line 46,78 46,62' -draw 'line 46,62 98,62' -draw 'line 98,62 98,78' \
  -draw 'line 42,98 42,110' -draw 'line 102,98 102,110' \
  -stroke none -fill '#1F1F22' -font "$font" -pointsize 50 -annotate +148+88 'BROVASK' \
  -fill '#3F2FBF' -pointsize 24 -annotate +150+124 'DESK' \
  -define webp:lossless=true public/brovask-logo.webp
identify public/brovask-logo.webp
