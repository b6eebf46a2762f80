#!/bin/sh
# Makes the dense screens of tests/corpus/: content that compresses far less
# than a program's UI. All 240 x 320, saved as 8-bit RGB PNGs (the corpus
# loader turns them into RGB565).
#
#   illustration_wizard  ImageMagick's built-in "wizard:" drawing (ImageMagick
#                        licence), scaled to the screen
#   icon_grid            Adwaita's 48 x 48 colour icons (adwaita-icon-theme,
#                        CC BY-SA 3.0 / LGPL 3) over a gradient, DejaVu labels
#   map_streets          a street map drawn here: blocks, parks, a river,
#                        streets of three widths, labels
#   game_gems            a gem-matching game board drawn here: shaded gems on
#                        a checked board, a score bar
#   text_on_gradient     anti-aliased DejaVu text of several sizes and colours
#                        over diagonal gradients
#   photo_astronaut      "astronaut.png" (Eileen Collins, NASA, public domain)
#   photo_coffee         "coffee.png" (Rachel Michetti, CC0 1.0)
# The two photographs come from Debian's python3-skimage package, fetched as a
# .deb with `apt-get download` and unpacked here, not installed.
# Needs: ImageMagick (convert), fonts-dejavu-core, adwaita-icon-theme, apt-get.
# Usage: tools/make_dense_screens.sh [OUT_DIR]   (default tests/corpus)
set -eu
case "${1:-}" in -h|--help) sed -n '2,/^# Usage/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-tests/corpus}")
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/kestrane-dense.XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM
FONTS=/usr/share/fonts/truetype/dejavu
ICONS=/usr/share/icons/Adwaita/48x48/legacy
SAVE="-strip -define png:color-type=2"

# shellcheck disable=SC2086
convert wizard: -resize 240x320! $SAVE "$OUT/illustration_wizard.png"

# Icons in a 4 x 5 grid, each with its name under it.
set -- accessories-calculator accessories-text-editor applications-games applications-graphics \
  applications-internet applications-office camera-photo contact-new \
  dialog-information document-print edit-find folder-documents \
  help-browser input-gaming mail-send media-playback-start \
  network-wireless preferences-desktop-theme system-file-manager user-trash-full
draw=""
i=0
for name in "$@"; do
  icon=$ICONS/$name.png
  [ -f "$icon" ] || icon=$(find /usr/share/icons/Adwaita/48x48 -name "$name.png" | head -n 1)
  [ -n "$icon" ] || { echo "make_dense_screens: no icon $name" >&2; exit 1; }
  x=$((6 + (i % 4) * 58)); y=$((8 + (i / 4) * 62))
  draw="$draw image over $((x + 5)),$y 48,48 '$icon'"
  label=$(echo "$name" | sed 's/^[a-z]*-//' | cut -c1-9)
  convert -size 58x14 xc:none -font "$FONTS/DejaVuSans.ttf" -pointsize 9 -fill white \
    -gravity center -annotate +0+0 "$label" "$WORK/label$i.png"
  draw="$draw image over $x,$((y + 48)) 58,14 '$WORK/label$i.png'"
  i=$((i + 1))
done
# shellcheck disable=SC2086
convert -size 240x320 gradient:'#3a1c71-#d76d77' -draw "$draw" $SAVE "$OUT/icon_grid.png"

# The map: land, water, parks, blocks, then streets over them and labels.
streets=""
for x in 20 70 125 180 228; do streets="$streets line $x,0 $((x - 30)),320"; done
for y in 30 95 150 215 280; do streets="$streets line 0,$y 240,$((y + 18))"; done
# shellcheck disable=SC2086
convert -size 240x320 xc:'#efe9dc' \
  -fill '#e2ddd0' -draw 'rectangle 25,35 65,90 rectangle 75,100 120,145 rectangle 130,40 175,92' \
  -fill '#e2ddd0' -draw 'rectangle 130,160 172,210 rectangle 20,225 62,276 rectangle 180,220 225,270' \
  -fill '#c8e6b0' -draw 'polygon 75,40 120,42 118,90 74,88 ellipse 200,130 30,20 0,360' \
  -fill none -stroke '#9cc8f0' -strokewidth 18 -draw 'bezier -10,180 60,140 120,260 250,200' \
  -stroke '#b8b0a0' -strokewidth 9 -draw "$streets" \
  -stroke white -strokewidth 7 -draw "$streets" \
  -stroke '#f0a848' -strokewidth 11 -draw 'line 0,120 240,60' \
  -stroke '#ffd88a' -strokewidth 8 -draw 'line 0,120 240,60' \
  -stroke none -font "$FONTS/DejaVuSans-Bold.ttf" -pointsize 10 -fill '#505050' \
  -annotate +28+62 'Harbour St' -annotate -14x-14+120+82 'Ring Road' -fill '#3070b0' \
  -font "$FONTS/DejaVuSerif-Italic.ttf" -annotate +150+196 'River Aun' -fill '#3c7a28' \
  -font "$FONTS/DejaVuSans.ttf" -pointsize 9 -annotate +80+66 'Park' \
  -fill '#d03030' -draw 'circle 148,128 148,134' -fill white -draw 'circle 148,128 148,130' \
  $SAVE "$OUT/map_streets.png"

# The game: 8 x 9 gems of five kinds from a fixed sequence, on a checked board.
convert -size 30x30 xc:none -fill '#00000040' -draw 'ellipse 15,17 12,11 0,360' "$WORK/shadow.png"
kind=0
for colour in '#e03030' '#30a0e0' '#40c040' '#f0c020' '#b050e0'; do
  convert -size 26x26 radial-gradient:white-"$colour" -distort SRT '0.8 0' \
    \( -size 26x26 xc:black -fill white -draw 'polygon 13,1 25,13 13,25 1,13' \) \
    -alpha off -compose copy_opacity -composite "$WORK/gem$kind.png"
  kind=$((kind + 1))
done
draw=""
seed=7
for row in 0 1 2 3 4 5 6 7 8; do
  for col in 0 1 2 3 4 5 6 7; do
    seed=$(((seed * 1103515245 + 12345) % 2147483648))
    kind=$(((seed / 65536) % 5))
    x=$((col * 30)); y=$((44 + row * 30))
    draw="$draw image over $x,$((y + 2)) 30,30 '$WORK/shadow.png' image over $((x + 2)),$((y + 2)) 26,26 '$WORK/gem$kind.png'"
  done
done
# shellcheck disable=SC2086
convert -size 120x160 pattern:checkerboard -scale 200% -fill '#2a3550' -colorize 80% \
  \( -size 240x44 gradient:'#101828-#34405c' \) -geometry +0+0 -composite \
  -draw "$draw" -font "$FONTS/DejaVuSans-Bold.ttf" -pointsize 16 -fill '#ffe070' \
  -annotate +8+28 'SCORE 012840' -pointsize 11 -fill white -annotate +170+27 'Level 7' \
  $SAVE "$OUT/game_gems.png"

# Text over gradients, several sizes, colours and faces, all anti-aliased.
# shellcheck disable=SC2086
convert -size 240x320 gradient:'#0f2027-#2c5364' \
  \( -size 320x240 gradient:'#ffffff00-#ffb34780' -rotate 90 \) -composite \
  -font "$FONTS/DejaVuSerif-Bold.ttf" -pointsize 22 -fill '#fff4d0' -annotate +12+40 'Spring Issue' \
  -font "$FONTS/DejaVuSans.ttf" -pointsize 11 -fill white \
  -annotate +12+64 'The harbour footbridge reopens' -annotate +12+79 'on Saturday after a winter of' \
  -annotate +12+94 'repairs; the ferry timetable' -annotate +12+109 'returns to its summer hours.' \
  -font "$FONTS/DejaVuSans-Oblique.ttf" -pointsize 13 -fill '#ffd080' -annotate +12+140 'Markets, music and more' \
  -font "$FONTS/DejaVuSansMono.ttf" -pointsize 10 -fill '#c0f0ff' \
  -annotate +12+166 'Sat 10:00  Opening walk' -annotate +12+180 'Sat 14:30  Brass band' \
  -annotate +12+194 'Sun 11:00  Boat parade' -annotate +12+208 'Sun 16:00  Lantern race' \
  -font "$FONTS/DejaVuSans-Bold.ttf" -pointsize 30 -fill '#ffffffa0' -annotate -8x-8+20+270 'Harbour Days' \
  -font "$FONTS/DejaVuSerif.ttf" -pointsize 9 -fill '#e0e0e0' -annotate +12+308 'Photos and tickets at the town office.' \
  $SAVE "$OUT/text_on_gradient.png"

# The photographs, scaled to fill the screen and cut to 240 x 320.
(cd "$WORK" && apt-get download python3-skimage >/dev/null 2>&1) ||
  { echo "make_dense_screens: apt-get download python3-skimage failed" >&2; exit 1; }
dpkg-deb -x "$WORK"/python3-skimage_*.deb "$WORK/skimage"
for name in astronaut coffee; do
  photo=$(find "$WORK/skimage" -name "$name.png" | head -n 1)
  [ -n "$photo" ] || { echo "make_dense_screens: $name.png not in the package" >&2; exit 1; }
  # shellcheck disable=SC2086
  convert "$photo" -resize 240x320^ -gravity center -extent 240x320 $SAVE "$OUT/photo_$name.png"
done
ls -l "$OUT"
