"""The picture of the handheld's case: a silver Pocket PC with a graphite
screen surround, whose drawn buttons sit exactly on the viewer's hot-spot
rectangles (unscaled skin pixels, origin at the top-left of the picture).

The viewer draws it as bitmaps cut from it around the 240 x 320 screen
opening; their places are case_layout's, the table the programs share."""

import case_layout
from canvas import (Canvas, circle, clamp, draw_text, ellipse, mix, polygon,
                    rounded_rect, shade, text_width)

WIDTH, HEIGHT = case_layout.PICTURE
# The opening and the black strip under it: left, top, right, bottom.
SCREEN = case_layout.SCREEN + case_layout.OPENING

POWER = case_layout.hot_spot('power')[:4]
APP_BUTTONS = [case_layout.hot_spot('app%d' % n)[:2] for n in range(1, 5)]
APP_SIZE = case_layout.hot_spot('app1')[2]
NAV_UP = case_layout.hot_spot('nav_up')[:4]
NAV_DOWN = case_layout.hot_spot('nav_down')[:4]
NAV_LEFT = case_layout.hot_spot('nav_left')[:4]
NAV_RIGHT = case_layout.hot_spot('nav_right')[:4]
NAV_CENTRE = case_layout.hot_spot('nav_action')[:4]
SIDE_BUTTON = case_layout.hot_spot('side')[:4]

# The bitmaps: resource name, x, y, width, height within the picture.
PIECES = [('kestrane_' + name, x, y, w, h) for name, x, y, w, h in case_layout.PIECES]

SILVER_TOP = (214, 217, 222)
SILVER_BOTTOM = (160, 165, 172)
GRAPHITE = (62, 66, 73)
GRAPHITE_LIGHT = (96, 101, 110)
BUTTON = (78, 83, 92)
MARK = (205, 210, 216)
ACCENT = (70, 110, 170)


def _silver(x, y, d):
    """Brushed silver: lighter at the top, a soft cylinder across the width."""
    base = mix(SILVER_TOP, SILVER_BOTTOM, clamp(y / HEIGHT))
    across = (x - WIDTH / 2.0) / (WIDTH / 2.0)
    return shade(base, -0.10 * across * across + 0.02)


def _graphite(top, bottom):
    def paint(x, y, d):
        return mix(GRAPHITE_LIGHT, GRAPHITE, clamp((y - top) / float(bottom - top)))
    return paint


def _round_button(canvas, x, y, size, colour=BUTTON):
    r = size / 2.0
    cx, cy = x + r, y + r
    canvas.fill(circle(cx, cy + 0.8, r), shade(SILVER_BOTTOM, -0.35), 0.7)   # drop shadow
    canvas.fill(circle(cx, cy, r), lambda px, py, d: shade(colour, 0.18 * (cy - py) / r))
    canvas.bevel(circle(cx, cy, r), 3.0, 0.35, 0.45)
    return cx, cy


def _app_icon(canvas, index, cx, cy):
    """Calendar, contacts, inbox, tasks: the usual four application buttons."""
    if index == 0:
        canvas.fill(rounded_rect(cx - 5, cy - 4, cx + 5, cy + 5, 1), MARK)
        canvas.fill(rounded_rect(cx - 5, cy - 4, cx + 5, cy - 2, 0.5), ACCENT)
        for gx in (-3, 0, 3):
            for gy in (0, 3):
                canvas.fill(rounded_rect(cx + gx - 1, cy + gy - 1, cx + gx + 1, cy + gy + 1, 0.3), BUTTON)
    elif index == 1:
        canvas.fill(circle(cx, cy - 2.5, 2.6), MARK)
        canvas.fill(ellipse(cx, cy + 4.5, 5.0, 3.2), MARK)
    elif index == 2:
        canvas.fill(rounded_rect(cx - 6, cy - 4, cx + 6, cy + 4, 1), MARK)
        canvas.fill(polygon([(cx - 5.5, cy - 3.5), (cx + 5.5, cy - 3.5), (cx, cy + 0.8)]), BUTTON)
        canvas.fill(polygon([(cx - 4.5, cy - 3.5), (cx + 4.5, cy - 3.5), (cx, cy - 0.3)]), MARK)
    else:
        canvas.fill(polygon([(cx - 5, cy), (cx - 2, cy + 4), (cx + 5, cy - 4), (cx + 5, cy - 2),
                             (cx - 2, cy + 6), (cx - 6, cy + 1.5)]), MARK)


def _nav_pad(canvas):
    cx, cy = 175.0, 467.5
    canvas.fill(ellipse(cx, cy + 1.0, 60, 51), shade(SILVER_BOTTOM, -0.30), 0.6)
    canvas.fill(ellipse(cx, cy, 59, 50), lambda x, y, d: shade(BUTTON, 0.15 * (cy - y) / 50.0))
    canvas.bevel(ellipse(cx, cy, 59, 50), 4.0, 0.35, 0.5)
    # The rocker's four arms, drawn as arrows on the pad.
    arrows = [
        [(cx, 424), (cx - 7, 434), (cx + 7, 434)],
        [(cx, 511), (cx - 7, 501), (cx + 7, 501)],
        [(121, cy), (131, cy - 7), (131, cy + 7)],
        [(224, cy), (214, cy - 7), (214, cy + 7)],
    ]
    for points in arrows:
        canvas.fill(polygon(points), MARK)
    # The action button in the middle, a step lower than the rocker.
    canvas.fill(ellipse(cx, cy, 21, 19), shade(GRAPHITE, -0.25))
    canvas.fill(ellipse(cx, cy, 19, 17), lambda x, y, d: shade(GRAPHITE_LIGHT, 0.12 * (cy - y) / 17.0))
    canvas.bevel(ellipse(cx, cy, 19, 17), 3.0, 0.35, 0.4)
    canvas.fill(ellipse(cx, cy, 6, 5), ACCENT, 0.8)


def _top_band(canvas):
    # Speaker: a row of short slots in the middle of the top.
    for i in range(9):
        x = 147 + i * 6
        canvas.fill(rounded_rect(x, 19, x + 3, 30, 1.4), shade(GRAPHITE, -0.4))
        canvas.fill(rounded_rect(x, 27, x + 3, 30, 1.4), shade(SILVER_BOTTOM, -0.1), 0.5)
    # Power button with its charge light.
    px, py, size, _ = POWER
    _round_button(canvas, px, py, size, (150, 60, 55))
    canvas.fill(circle(px + size / 2.0, py + size / 2.0, 2.2), (240, 200, 190))
    canvas.fill(circle(245.5, 22.5, 2.6), (40, 180, 70))
    canvas.fill(circle(244.8, 21.8, 1.0), (190, 255, 200))
    # Brand lines: maker on the case, model on the surround above the screen.
    draw_text(canvas, 40, 20, 'KESTRANE', ACCENT, spacing=2)
    model = 'Pocket PC'
    draw_text(canvas, 174 - text_width(model) // 2, 57, model, MARK, opacity=0.9)


def _side_button(canvas):
    x, y, w, h = SIDE_BUTTON
    canvas.fill(rounded_rect(x + 1, y + 1, x + 15, y + h - 1, 5), lambda px, py, d:
                shade(BUTTON, 0.2 * (y + h / 2.0 - py) / h))
    canvas.bevel(rounded_rect(x + 1, y + 1, x + 15, y + h - 1, 5), 2.5, 0.4, 0.5)
    for gy in range(y + 12, y + h - 10, 4):
        canvas.fill(rounded_rect(x + 4, gy, x + 11, gy + 1.5, 0.5), shade(BUTTON, -0.4))


def draw_case():
    canvas = Canvas(WIDTH, HEIGHT, (0, 0, 0))
    body = rounded_rect(5, 2, 338, 533, 30)
    canvas.fill(body, _silver)
    canvas.bevel(body, 6.0, 0.55, 0.55)
    # Graphite surround of the screen, sunk into the case.
    surround = rounded_rect(36, 50, 312, 407, 12)
    canvas.fill(rounded_rect(35, 49, 313, 409, 13), shade(SILVER_BOTTOM, -0.25))
    canvas.fill(surround, _graphite(50, 407))
    canvas.bevel(surround, 3.0, 0.25, 0.45)
    # The screen opening stays black; a thin frame marks the glass edge.
    x0, y0, x1, y1 = SCREEN
    canvas.fill(rounded_rect(x0 - 2, y0 - 2, x1 + 2, y1 + 2, 1.5), shade(GRAPHITE, -0.5))
    canvas.fill(rounded_rect(x0, y0, x1, y1, 0.01), (0, 0, 0))
    _top_band(canvas)
    _side_button(canvas)
    for index, (bx, by) in enumerate(APP_BUTTONS):
        cx, cy = _round_button(canvas, bx, by, APP_SIZE)
        _app_icon(canvas, index, cx, cy)
    _nav_pad(canvas)
    # A microphone hole and the stylus slot's notch at the bottom.
    canvas.fill(circle(40, 510, 2.0), shade(GRAPHITE, -0.4))
    canvas.fill(rounded_rect(292, 505, 316, 509, 2), shade(SILVER_BOTTOM, -0.3))
    return canvas
