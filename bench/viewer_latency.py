#!/usr/bin/env python3
"""Pen-down to ink in the Windows viewer under Wine, measured from outside:
the X server's input (XTest, as xdotool sends it) puts the pen down on Notes,
and the window's pixels around the point, read back from the X server with
XGetSubImage in a tight loop, show when the ink arrived. Prints figures; it
does not pass or fail.

    bench/viewer_latency.py [--native BUILD] [--windows BUILD] [--strokes N]

For scale 1 and scale 2: N strokes (default 20), each a pen-down at a fresh
point of Notes' page, timed from the press to the first changed pixel, then a
pen-up and a pause of 0.6 to 0.8 s (the viewer is back at its still period).
Then the frame requests a second while still (5 s) and during a continuous
5-second drag, counted by a relay between the viewer and the handheld host
(bench/link_counter.py; its hop adds well under a millisecond)."""

import argparse
import ctypes
import os
import random
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from link_counter import LinkCounter  # noqa: E402

NOTES_BUTTON = (9, 69)          # the side button's centre on the case
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFFFFFFFFFF)


def figures(values):
    values = sorted(values)
    if not values:
        return 'no samples'
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return 'median %5.1f ms, p90 %5.1f ms, min %5.1f, max %5.1f (n=%d)' % (
        statistics.median(values), p90, values[0], values[-1], len(values))


class XProbe:
    """Pointer input by XTest and pixels by XGetSubImage, on one display."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL('libX11.so.6')
        self.xtst = ctypes.CDLL('libXtst.so.6')
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetSubImage.restype = ctypes.c_void_p
        self.x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p,
                                          ctypes.c_int, ctypes.c_int]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise harness.Failure('cannot open display %s' % display)
        self.image = None

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def pixels(self, window, x, y, w, h):
        """The bytes of a w x h area of the window (one image kept and refilled)."""
        if self.image is None or self.size != (w, h):
            self.image = self.x11.XGetImage(self.display, window, x, y, w, h, ALL_PLANES, Z_PIXMAP)
            self.size = (w, h)
        else:
            self.x11.XGetSubImage(self.display, window, x, y, w, h, ALL_PLANES, Z_PIXMAP,
                                  self.image, 0, 0)
        if not self.image:
            return b''
        data = ctypes.c_void_p.from_address(self.image + 16).value
        per_line = ctypes.c_int.from_address(self.image + 44).value
        return ctypes.string_at(data, per_line * h)


class Rig:
    def __init__(self, native, windows, workdir):
        self.workdir = workdir
        self.xvfb = harness.Xvfb(workdir)
        self.desktop = harness.Desktop(self.xvfb.display)
        self.prefix = harness.WinePrefix(os.path.join(workdir, 'prefix'), self.xvfb.display)
        self.prefix.boot()
        paths = harness.Paths(native, windows)
        self.host = harness.Host(paths, workdir, root=os.path.join(native, 'device-root'))
        self.counter = LinkCounter(self.host.port)
        self.viewer = harness.Viewer(paths, self.prefix, workdir, self.counter.port)
        self.window = harness.wait_for(lambda: (self.desktop.windows('Kestrane') or [None])[0], 60,
                                       0.2)
        if not self.window:
            raise harness.Failure('the viewer window did not appear')
        self.probe = XProbe(self.xvfb.display)

    def origin(self):
        f = self.desktop._geometry_fields(self.window)
        return f.get('X', 0), f.get('Y', 0)

    def stop(self):
        self.viewer.stop()
        self.counter.close()
        self.host.stop()
        self.prefix.wait_idle()
        self.xvfb.stop()


def stroke(rig, scale, device_point, root):
    ox, oy = harness.screen_origin(scale, True)
    x, y = ox + device_point[0] * scale, oy + device_point[1] * scale
    half = 4 * scale
    area = (x - half, y - half, 2 * half, 2 * half)
    rig.probe.move(root[0] + x, root[1] + y)
    time.sleep(0.05)
    before = rig.probe.pixels(rig.window, *area)
    start = time.monotonic()
    rig.probe.button(True)
    latency = None
    while time.monotonic() - start < 2.0:
        if rig.probe.pixels(rig.window, *area) != before:
            latency = (time.monotonic() - start) * 1000
            break
    rig.probe.button(False)
    time.sleep(0.6 + random.random() * 0.2)
    return latency


def rate(rig, seconds, action=None):
    start = time.monotonic()
    if action:
        action(seconds)
    else:
        time.sleep(seconds)
    end = time.monotonic()
    return rig.counter.requests_between(start, end) / (end - start)


def drag_for(rig, scale, root):
    ox, oy = harness.screen_origin(scale, True)

    def drag(seconds):
        points = [(40 + (i * 7) % 160, 260 + (i * 3) % 40) for i in range(1000)]
        rig.probe.move(root[0] + ox + points[0][0] * scale, root[1] + oy + points[0][1] * scale)
        rig.probe.button(True)
        start = time.monotonic()
        i = 0
        while time.monotonic() - start < seconds:
            i += 1
            px, py = points[i % len(points)]
            rig.probe.move(root[0] + ox + px * scale, root[1] + oy + py * scale)
            time.sleep(0.01)
        rig.probe.button(False)
    return drag


def measure_scale(rig, scale, strokes):
    root = rig.origin()
    rows = (110, 150) if scale == 1 else (190, 230)
    points = [(30 + 20 * (i % 10), rows[i // 10 % 2]) for i in range(strokes)]
    latencies = [stroke(rig, scale, p, root) for p in points]
    missed = sum(1 for v in latencies if v is None)
    return [v for v in latencies if v is not None], missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--windows', default=os.path.join(ROOT, 'build', 'win64'))
    parser.add_argument('--strokes', type=int, default=20)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix='kestrane-latency-')
    rig = Rig(os.path.abspath(args.native), os.path.abspath(args.windows), workdir)
    try:
        time.sleep(2.0)
        root = rig.origin()
        rig.probe.move(root[0] + NOTES_BUTTON[0], root[1] + harness.TOOLBAR_HEIGHT + NOTES_BUTTON[1])
        rig.probe.button(True)
        rig.probe.button(False)
        time.sleep(1.5)
        print('viewer under Wine, pen-down to ink in the window (%s)' % args.windows)
        for scale in (1, 2):
            if scale == 2:
                rig.desktop.click(rig.window, harness.FIRST_BUTTON_X +
                                  harness.BUTTON_PITCH * harness.SCALE2, harness.BUTTON_Y)
                time.sleep(1.5)
            values, missed = measure_scale(rig, scale, args.strokes)
            print('  scale %d: %s%s' % (scale, figures(values),
                                        ', %d without ink within 2 s' % missed if missed else ''))
            sys.stdout.flush()
        time.sleep(1.0)
        idle = rate(rig, 5.0)
        drawing = rate(rig, 5.0, drag_for(rig, 2, rig.origin()))
        print('  frame requests a second: %.1f still, %.1f during a 5 s drag' % (idle, drawing))
    finally:
        rig.stop()


if __name__ == '__main__':
    main()
