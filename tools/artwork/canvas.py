"""A small anti-aliased RGB canvas: shapes are signed distance functions
(negative inside, in pixels), painted with a colour function of the position.
Coverage comes from the distance at the pixel centre, which is enough for
edges one pixel wide."""

import math


def clamp(value, low=0.0, high=1.0):
    return low if value < low else high if value > high else value


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shade(colour, factor):
    """factor > 0 lightens toward white, < 0 darkens toward black."""
    if factor >= 0:
        return mix(colour, (255, 255, 255), clamp(factor))
    return mix(colour, (0, 0, 0), clamp(-factor))


def rounded_rect(x0, y0, x1, y1, radius):
    """Right and bottom exclusive, like the skin's rectangles."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf, (x0, y0, x1, y1)


def circle(cx, cy, radius):
    def sdf(x, y):
        return math.hypot(x - cx, y - cy) - radius
    return sdf, (cx - radius, cy - radius, cx + radius, cy + radius)


def ellipse(cx, cy, rx, ry):
    def sdf(x, y):
        return (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * min(rx, ry)
    return sdf, (cx - rx, cy - ry, cx + rx, cy + ry)


def polygon(points):
    """Convex or concave polygon; distance from the nearest edge."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def sdf(x, y):
        best = float('inf')
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            t = clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey))
            best = min(best, math.hypot(x - ax - ex * t, y - ay - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return sdf, (min(xs), min(ys), max(xs), max(ys))


class Canvas:
    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.pixels = [[tuple(background) for _ in range(width)] for _ in range(height)]

    def fill(self, shape, colour, opacity=1.0):
        """colour: an (r, g, b) tuple or a function (x, y, distance) -> (r, g, b)."""
        sdf, (x0, y0, x1, y1) = shape
        paint = colour if callable(colour) else (lambda x, y, d: colour)
        for y in range(max(0, int(y0) - 1), min(self.height, int(math.ceil(y1)) + 1)):
            row = self.pixels[y]
            for x in range(max(0, int(x0) - 1), min(self.width, int(math.ceil(x1)) + 1)):
                d = sdf(x + 0.5, y + 0.5)
                cover = clamp(0.5 - d) * opacity
                if cover > 0.0:
                    row[x] = mix(row[x], paint(x + 0.5, y + 0.5, d), cover)

    def bevel(self, shape, width, light, dark):
        """Lightens the rim that faces the top-left, darkens the one that faces
        the bottom-right, fading inward over `width` pixels."""
        sdf, (x0, y0, x1, y1) = shape
        for y in range(max(0, int(y0) - 1), min(self.height, int(math.ceil(y1)) + 1)):
            row = self.pixels[y]
            for x in range(max(0, int(x0) - 1), min(self.width, int(math.ceil(x1)) + 1)):
                cx, cy = x + 0.5, y + 0.5
                d = sdf(cx, cy)
                if d > 0.5 or d < -width:
                    continue
                nx = sdf(cx + 0.5, cy) - sdf(cx - 0.5, cy)
                ny = sdf(cx, cy + 0.5) - sdf(cx, cy - 0.5)
                facing = -(nx + ny) * 0.7071
                strength = clamp(0.5 - d) * (1.0 - clamp(-d / width)) * abs(facing)
                target = (255, 255, 255) if facing > 0 else (0, 0, 0)
                amount = light if facing > 0 else dark
                row[x] = mix(row[x], target, strength * amount)

    def crop(self, x, y, width, height):
        return [row[x:x + width] for row in self.pixels[y:y + height]]


# A 5 x 7 font for the few letters the case carries.
GLYPHS = {
    'A': ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
    'C': ['01110', '10001', '10000', '10000', '10000', '10001', '01110'],
    'E': ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
    'K': ['10001', '10010', '10100', '11000', '10100', '10010', '10001'],
    'N': ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
    'O': ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
    'P': ['11110', '10001', '10001', '11110', '10000', '10000', '10000'],
    'R': ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
    'S': ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
    'T': ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
    'c': ['00000', '00000', '01110', '10000', '10000', '10001', '01110'],
    'e': ['00000', '00000', '01110', '10001', '11111', '10000', '01110'],
    'k': ['10000', '10000', '10010', '10100', '11000', '10100', '10010'],
    'o': ['00000', '00000', '01110', '10001', '10001', '10001', '01110'],
    't': ['01000', '01000', '11100', '01000', '01000', '01001', '00110'],
    ' ': ['00000'] * 7,
}


def text_width(text, spacing=1):
    return len(text) * (5 + spacing) - spacing


def draw_text(canvas, x, y, text, colour, spacing=1, opacity=1.0):
    for index, letter in enumerate(text):
        glyph = GLYPHS[letter]
        for gy, bits in enumerate(glyph):
            for gx, bit in enumerate(bits):
                if bit == '1':
                    px, py = x + index * (5 + spacing) + gx, y + gy
                    row = canvas.pixels[py]
                    row[px] = mix(row[px], colour, opacity)
