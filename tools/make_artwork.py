#!/usr/bin/env python3
"""Remakes the viewer's artwork in viewer/resources: the four skin bitmaps
(8 bits per pixel, one shared palette), the toolbar strip TOOLBAR1 (4 bits per
pixel) and icon 105 (32 x 32 and 16 x 16, 16 colours).

    tools/make_artwork.py [--out DIR] [--preview DIR]

--preview also writes PNGs of the composed case at scale 1 and 2, with a test
picture in the screen opening, and of the toolbar strip enlarged, to look at.
Only the Python standard library is used."""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'artwork'))

from image_files import write_bmp, write_ico, write_png  # noqa: E402
from quantize import integer_rows, map_to_palette, median_cut  # noqa: E402
import skin  # noqa: E402
from toolbar_icons import VGA_PALETTE, icon_images, toolbar_strip  # noqa: E402


def _enlarge(rows, factor):
    out = []
    for row in rows:
        line = [p for p in row for _ in range(factor)]
        out.extend([list(line) for _ in range(factor)])
    return out


def _test_screen():
    """Colour bars over a grey ramp: shows where the screen sits in the case."""
    bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
            (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
    rows = []
    for y in range(320):
        if y < 200:
            rows.append([bars[x * 8 // 240] for x in range(240)])
        else:
            rows.append([(x * 255 // 239,) * 3 for x in range(240)])
    return rows


def _compose(pieces, palette):
    """The client area below the toolbar as the viewer paints it at scale 1."""
    canvas = [[(0, 0, 0)] * skin.WIDTH for _ in range(skin.HEIGHT)]
    for (name, x, y, w, h), rows in zip(skin.PIECES, pieces):
        for dy, row in enumerate(rows):
            canvas[y + dy][x:x + w] = [palette[i] for i in row]
    left, top, right, bottom = skin.SCREEN
    for y in range(top + 320, bottom):
        canvas[y][left:right] = [(0, 0, 0)] * (right - left)
    for dy, row in enumerate(_test_screen()):
        canvas[top + dy][left:left + 240] = row
    return canvas


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--out', default=os.path.join(here, '..', 'viewer', 'resources'))
    parser.add_argument('--preview', help='folder for PNG previews')
    args = parser.parse_args()

    case = integer_rows(skin.draw_case().pixels)
    palette = median_cut([p for row in case for p in row], 256)
    indexed = map_to_palette(case, palette)
    pieces = []
    for name, x, y, w, h in skin.PIECES:
        rows = [row[x:x + w] for row in indexed[y:y + h]]
        write_bmp(os.path.join(args.out, name + '.bmp'), rows, palette, 8)
        pieces.append(rows)

    strip = toolbar_strip()
    write_bmp(os.path.join(args.out, 'toolbar1.bmp'), strip, VGA_PALETTE, 4)
    write_ico(os.path.join(args.out, 'kestrane.ico'), icon_images(), VGA_PALETTE)

    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        composed = _compose(pieces, palette)
        write_png(os.path.join(args.preview, 'skin-scale1.png'), composed)
        write_png(os.path.join(args.preview, 'skin-scale2.png'), _enlarge(composed, 2))
        strip_rgb = [[VGA_PALETTE[i] for i in row] for row in strip]
        write_png(os.path.join(args.preview, 'toolbar-x4.png'), _enlarge(strip_rgb, 4))
        icon = [[VGA_PALETTE[i] if not m else (255, 0, 255) for i, m in zip(r, mr)]
                for r, mr in zip(*icon_images()[0])]
        write_png(os.path.join(args.preview, 'icon-x4.png'), _enlarge(icon, 4))
    return 0


if __name__ == '__main__':
    sys.exit(main())
