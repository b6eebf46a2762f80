#!/usr/bin/env python3
"""A lab gateway with N handhelds (--animate clock:500ms) and a headless
Chromium page on each handheld's /h/NAME/: the change on the handheld to
pixels on each page's canvas, per handheld, and the gateway's CPU meanwhile.
Prints one Markdown table; it does not pass or fail. Needs what the browser
tests need (chromium, chromedriver, python3-selenium: run it with
/usr/bin/python3).

    bench/lab_page_latency.py [--native BUILD] [--counts 1,2,4] [--seconds N]"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'browser'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import browser_harness  # noqa: E402
from gateway_latency import figures, recent  # noqa: E402
from lab_scale import cpu_seconds  # noqa: E402

PERIOD_MS = 500


def measure(native, count, seconds):
    session = browser_harness.Session(native, 'bench-lab')
    try:
        names = ['h%d' % i for i in range(count)]
        _, gateway = session.start_lab(names, extra=['--animate', 'clock:%dms' % PERIOD_MS])
        pages = [session.open_page(gateway.url('/h/%s/' % name)) for name in names]
        time.sleep(1.0)   # past the first whole screens
        start = [page.js('return performance.timeOrigin + performance.now()') for page in pages]
        cpu_before, wall = cpu_seconds(gateway.process.pid), time.time()
        time.sleep(seconds)
        cpu = (cpu_seconds(gateway.process.pid) - cpu_before) / (time.time() - wall)
        per_page = [[u['at'] % PERIOD_MS for u in recent(page) if u['at'] > since]
                    for page, since in zip(pages, start)]
        return cpu, per_page
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description='a lab gateway with a browser page per handheld')
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--counts', default='1,2,4')
    parser.add_argument('--seconds', type=float, default=10.0)
    args = parser.parse_args()
    print('--animate clock:%dms, default interval, a Chromium page per handheld, %.0f s'
          % (PERIOD_MS, args.seconds))
    print('| handhelds | gateway CPU | change -> canvas ms, all pages | worst page (median) |')
    print('|---|---|---|---|')
    for count in [int(c) for c in args.counts.split(',')]:
        cpu, per_page = measure(args.native, count, args.seconds)
        every = [latency for page in per_page for latency in page]
        worst = max(statistics.median(page) for page in per_page if page) if every else 0
        print('| %d | %.0f%% | %s | %.0f |' % (count, cpu * 100, figures(every), worst), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
