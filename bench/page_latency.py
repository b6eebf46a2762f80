#!/usr/bin/env python3
"""Pen-down to ink on the browser page, timed inside the page: headless
Chromium puts the pointer down on Notes (real input through the driver), a
capturing pointerdown listener notes the time, and a tight loop reads the
canvas around the point until its pixels change. Prints figures; it does not
pass or fail.

    bench/page_latency.py [--native BUILD] [--strokes N]

N strokes (default 20) at fresh points of Notes' page, each followed by a
pen-up and a pause of 0.6 to 0.8 s; then the gateway's frame requests a second
while still and during a continuous 5-second drag, counted by a relay between
the gateway and the handheld host (bench/link_counter.py)."""

import argparse
import os
import random
import statistics
import sys
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'browser'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import browser_harness  # noqa: E402
from link_counter import LinkCounter  # noqa: E402
from viewer_latency import figures  # noqa: E402

NOTES_BUTTON = (9, 69)   # the side button's centre on the case
SCREEN_ON_CASE = (53, 70)

PROBE = """
window.inkProbe = (function () {
  const canvas = document.getElementById('screen');
  const picture = document.getElementById('picture');
  const probe = {t0: 0, latency: -1, armed: false, area: null};
  let area = null, baseline = null;
  const sample = () => canvas.getContext('2d').getImageData(area[0], area[1], area[2], area[3]).data;
  const differs = (a, b) => { for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return true; return false; };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (!area) return;
    if (differs(sample(), baseline)) { probe.latency = performance.now() - probe.t0; area = null; return; }
    if (performance.now() - probe.t0 > 2000) { area = null; return; }
    channel.port2.postMessage(0);
  };
  picture.addEventListener('pointerdown', () => {
    if (!probe.armed) return;
    probe.armed = false;
    probe.t0 = performance.now();
    area = probe.area;
    baseline = sample();
    channel.port2.postMessage(0);
  }, true);
  probe.arm = (x, y) => {
    const s = canvas.width / 240;
    probe.area = [Math.max(0, (x - 4) * s), Math.max(0, (y - 4) * s), 8 * s, 8 * s];
    probe.latency = -1;
    probe.armed = true;
  };
  return probe;
})();
"""


class CountedHost:
    """What the gateway needs of a host: the port, here the relay's."""

    def __init__(self, port):
        self.port = port


def picture_point(x, y):
    return x + SCREEN_ON_CASE[0], y + SCREEN_ON_CASE[1]


def stroke(page, point):
    page.js('window.inkProbe.arm(arguments[0], arguments[1])', point[0], point[1])
    page.pointer([('move',) + picture_point(*point), ('down',)])
    latency = browser_harness.wait_for(
        lambda: (lambda v: v if v >= 0 else None)(page.js('return window.inkProbe.latency')),
        2.5, 0.01)
    page.pointer([('up',)])
    time.sleep(0.6 + random.random() * 0.2)
    return latency


def drag_steps(seconds):
    steps = [('move',) + picture_point(40, 260), ('down',)]
    for i in range(int(seconds / 0.01)):
        steps += [('move',) + picture_point(40 + (i * 7) % 160, 260 + (i * 3) % 40), ('pause', 0.01)]
    return steps + [('up',)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--strokes', type=int, default=20)
    args = parser.parse_args()
    session = browser_harness.Session(os.path.abspath(args.native), 'bench-page-latency')
    try:
        host = session.start_host(extra=['--root', os.path.join(os.path.abspath(args.native),
                                                                'device-root')])
        counter = LinkCounter(host.port)
        gateway = session.start_gateway(CountedHost(counter.port))
        page = session.open_page(gateway.url())
        page.js(PROBE)
        page.tap(*NOTES_BUTTON)
        time.sleep(1.5)
        points = [(30 + 20 * (i % 10), (110, 150, 190, 230)[i // 10 % 4]) for i in range(args.strokes)]
        values = [stroke(page, p) for p in points]
        missed = sum(1 for v in values if v is None)
        print('page in headless Chromium, pen-down to ink on the canvas (%s)' % args.native)
        print('  %s%s' % (figures([v for v in values if v is not None]),
                          ', %d without ink within 2 s' % missed if missed else ''))
        time.sleep(1.0)
        start = time.monotonic()
        time.sleep(5.0)
        idle = counter.requests_between(start, time.monotonic()) / (time.monotonic() - start)
        start = time.monotonic()
        page.pointer(drag_steps(5.0))
        end = time.monotonic()
        drawing = counter.requests_between(start, end) / (end - start)
        print('  frame requests a second: %.1f still, %.1f during a %.1f s drag' % (
            idle, drawing, end - start))
        counter.close()
    finally:
        session.close()


if __name__ == '__main__':
    main()
