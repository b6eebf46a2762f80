#!/bin/sh
# Regenerates tests/corpus/: real 240 x 320 screens for the benchmarks and the
# mirror tests. Wine's own programs are shown one at a time in a 240 x 320
# Wine desktop under a private Xvfb and captured; the drawing is made with
# ImageMagick; the photograph is "chelsea.png" (a cat, by Stefan van der Walt,
# CC0 1.0) from Debian's python3-skimage package, fetched as a .deb with
# `apt-get download` and unpacked here, not installed.
# Needs: Xvfb, wine, xdotool, ImageMagick (import, convert), apt-get.
# Usage: tools/make_screen_corpus.sh [OUT_DIR]   (default tests/corpus)
set -eu
case "${1:-}" in -h|--help) sed -n '2,/^# Usage/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-tests/corpus}")
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/kestrane-corpus.XXXXXX)
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  WINEPREFIX="$WORK/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do [ -s "$WORK/display" ] && break; sleep 0.5; done
export DISPLAY=":$(cat "$WORK/display")"
wineboot -i >/dev/null 2>&1
DRIVE_C="$WINEPREFIX/drive_c"

# Shows one program in its own 240 x 320 desktop, runs the keys that set it
# up (xdotool arguments), and captures the desktop as NAME.png.
capture() {
  name=$1; program=$2; shift 2
  wine explorer "/desktop=corpus_$name,240x320" $program >/dev/null 2>&1 &
  sleep 4
  desktop=$(xdotool search --name "corpus_$name" | head -n 1)
  [ -n "$desktop" ] || { echo "make_screen_corpus: $name did not start" >&2; exit 1; }
  # A double click on the title bar maximises the program's window (and
  # gives it the keyboard); a dialog or a game board keeps its size.
  xdotool mousemove --window "$desktop" 60 10 click --repeat 2 --delay 80 1
  sleep 0.8
  [ $# -gt 0 ] && xdotool "$@"
  sleep 1.5
  import -window "$desktop" "$WORK/$name.png"
  convert "$WORK/$name.png" -crop 240x320+0+0 +repage -strip -define png:color-type=2 "$OUT/$name.png"
  wineserver -k 2>/dev/null || true
  sleep 1
}

cat > "$DRIVE_C/letter.txt" <<'TEXT'
Dear Ms Okafor,

Thank you for the samples from the
Harbour Street site. The core logs
are attached; the clay layer at 4.2 m
is thinner than the survey showed,
so the footings on the east side
need another look before we pour.

Could we meet on Thursday at 10:30?
I can bring the revised drawings and
the load tables for beams B3 to B7.

Best regards,
Tomas Lindqvist
Structural Engineering
TEXT
cat > "$DRIVE_C/inbox.txt" <<'TEXT'
Inbox (15)           Date
--------------------------
Okafor  Re: core logs 9:14
Payroll March payslip 8:52
Lindqv. Footings east  Tue
IT Desk Password exp.  Tue
Brandt  Lunch Friday?  Mon
Site    Delivery 14/3  Mon
Haddad  Beam tables 2  Mon
Agenda  Review meeting Sun
Novak   Site photos    Sat
News    Spring issue   Sat
Okafor  Samples sent   Fri
Facil.  Parking change Fri
Duarte  Invoice 2231   Thu
Sato    Re: drawings   Thu
Site    Crane booking  Wed
TEXT

cd "$DRIVE_C"  # the file dialog opens here
capture notepad_text "notepad.exe C:\\letter.txt"
capture mail_list "notepad.exe C:\\inbox.txt"
capture file_dialog "notepad.exe" key --delay 200 ctrl+o
capture regedit_tree "regedit.exe" key --delay 150 Right Down Right Down Down Right Down Right
capture winecfg_dialog "winecfg.exe"
capture winemine_board "winemine.exe" key --delay 100 F2 mousemove --window "$desktop" 60 120 click 1

# A drawing with gradients, as a paint program's canvas would show it.
convert -size 240x320 gradient:'#1e3c72-#f7e7a1' \
  \( -size 160x160 radial-gradient:'#ff6a00-none' \) -geometry +70+40 -composite \
  -fill '#2a9d8f' -draw 'polygon 0,320 90,200 170,260 240,180 240,320' \
  -fill '#264653' -draw 'polygon 0,320 60,250 140,300 240,240 240,320' \
  -fill none -stroke white -strokewidth 3 -draw 'bezier 10,90 80,10 160,150 230,60' \
  -stroke '#e76f51' -strokewidth 6 -draw 'circle 190,110 190,135' \
  -strip -define png:color-type=2 "$OUT/drawing_gradients.png"

# The photograph, scaled to fill the screen and cut to 240 x 320.
(cd "$WORK" && apt-get download python3-skimage >/dev/null 2>&1) ||
  { echo "make_screen_corpus: apt-get download python3-skimage failed" >&2; exit 1; }
dpkg-deb -x "$WORK"/python3-skimage_*.deb "$WORK/skimage"
photo=$(find "$WORK/skimage" -name chelsea.png | head -n 1)
[ -n "$photo" ] || { echo "make_screen_corpus: chelsea.png not in the package" >&2; exit 1; }
convert "$photo" -resize 240x320^ -gravity center -extent 240x320 -strip -define png:color-type=2 "$OUT/photo_cat.png"
ls -l "$OUT"
