#!/usr/bin/env python3
"""Latency from a change on the handheld to the browser's canvas through
`kestrane-cli serve`, and the bytes per screen update. Prints figures; it
does not pass or fail.

    bench/gateway_latency.py [--native BUILD] [--seconds N]

Four runs against the simulated handheld, one headless Chromium each:
  clock    the host's --animate clock:500ms changes a small panel every 500 ms
           at known wall-clock times; latency = canvas drawn - change time;
           in 16-bit and in 16-colour mode
  bounce   --animate bounce:40ms, faster than the gateway polls: bytes and
           updates per second when every poll finds a change
  button   a drawn hardware button pressed on the page, alternately Calendar
           and Contacts; latency = canvas drawn - page sent the press"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'browser'))

import browser_harness  # noqa: E402

CALENDAR, CONTACTS = (75, 434), (113, 426)   # centres of the first two drawn buttons


def figures(values):
    values = sorted(values)
    if not values:
        return 'no samples'
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return 'median %.0f, p90 %.0f, max %.0f (n=%d)' % (statistics.median(values), p90,
                                                      values[-1], len(values))


def recent(page):
    return page.shown()['recent']


def updates_over(page, seconds):
    """The updates drawn during the next `seconds`."""
    start = page.js('return performance.timeOrigin + performance.now()')
    time.sleep(seconds)
    return [u for u in recent(page) if u['at'] > start]


def run_animation(native, name, period_ms, seconds, mode='high'):
    session = browser_harness.Session(native, 'bench-' + name)
    try:
        host = session.start_host(extra=['--animate', '%s:%dms' % (name, period_ms)])
        gateway = session.start_gateway(host)
        page = session.open_page(gateway.url())
        if mode == 'low':
            page.click('low')
        time.sleep(1.0)   # past the first whole-screen update
        return updates_over(page, seconds)
    finally:
        session.close()


def run_buttons(native, rounds):
    session = browser_harness.Session(native, 'bench-button')
    latencies, sizes = [], []
    try:
        host = session.start_host()
        gateway = session.start_gateway(host)
        page = session.open_page(gateway.url())
        time.sleep(1.0)
        for i in range(rounds):
            page.tap(*(CALENDAR if i % 2 == 0 else CONTACTS))
            sent = page.shown()['lastSentAt']
            drawn = browser_harness.wait_for(
                lambda: [u for u in recent(page) if u['at'] > sent], 3, 0.02)
            if drawn:
                latencies.append(drawn[0]['at'] - sent)
                sizes.append(drawn[0]['bytes'])
            time.sleep(0.6)   # let the program settle before the next press
    finally:
        session.close()
    return latencies, sizes


def main():
    parser = argparse.ArgumentParser(description='gateway latency and bytes per update')
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--seconds', type=float, default=10.0)
    args = parser.parse_args()

    period = 500
    for mode in ('high', 'low'):
        updates = run_animation(args.native, 'clock', period, args.seconds, mode)
        # Frame n is shown from n * period ms after the epoch on: the time since
        # the last boundary is the latency, as long as it stays under one period.
        latencies = [u['at'] % period for u in updates]
        print('clock:500ms %s  change -> canvas ms: %s' % (mode, figures(latencies)))
        print('clock:500ms %s  bytes per update: %s; rectangles %s' % (
            mode, figures([u['bytes'] for u in updates]),
            ', '.join(sorted({'%dx%d' % (u['w'], u['h']) for u in updates})) or '-'))

    updates = run_animation(args.native, 'bounce', 40, args.seconds)
    if updates:
        span = (updates[-1]['at'] - updates[0]['at']) / 1000.0 or 1.0
        print('bounce:40ms  updates per second: %.1f; bytes per update: %s' % (
            (len(updates) - 1) / span, figures([u['bytes'] for u in updates])))

    latencies, sizes = run_buttons(args.native, 10)
    print('button press -> canvas ms: %s' % figures(latencies))
    print('button press  bytes of the first update: %s' % figures(sizes))
    return 0


if __name__ == '__main__':
    sys.exit(main())
