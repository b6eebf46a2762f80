#!/usr/bin/env python3
"""The CLI's side of responsiveness, measured from outside: a relay between
kestrane-cli and the handheld host (bench/link_counter.py) notes when a tap's
pen-down goes by and when the first reply carrying a change comes back; and
ten `kestrane-cli tap` invocations in a row are timed whole. Prints figures;
it does not pass or fail.

    bench/cli_latency.py [--native BUILD] [--taps N]

tap-to-change: N invocations of `kestrane-cli wait-still --ms 100 tap X Y
wait-still --ms 100` on Notes' page (default 20), each at a fresh point,
timed from the pen-down on the wire to the first changed reply after it."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from link_counter import LinkCounter  # noqa: E402
from viewer_latency import figures  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--taps', type=int, default=20)
    args = parser.parse_args()
    native = os.path.abspath(args.native)
    cli = os.path.join(native, 'cli', 'kestrane-cli')
    workdir = tempfile.mkdtemp(prefix='kestrane-cli-latency-')
    host = harness.Host(harness.Paths(native, ''), workdir, root=os.path.join(native, 'device-root'))
    counter = LinkCounter(host.port)
    try:
        relayed = dict(os.environ, KESTRANE_HANDHELD='127.0.0.1:%d' % counter.port)
        direct = dict(os.environ, KESTRANE_HANDHELD='127.0.0.1:%d' % host.port)
        subprocess.run([cli, 'key', 'notes', 'wait-still'], env=direct, check=True,
                       capture_output=True)
        latencies = []
        for i in range(args.taps):
            x, y = 30 + 20 * (i % 10), (110, 150, 190, 230)[i // 10 % 4]
            start = time.monotonic()
            # The first wait-still brings the whole screen, so that the next change is the tap's.
            subprocess.run([cli, 'wait-still', '--ms', '100', 'tap', str(x), str(y), 'wait-still',
                            '--ms', '100'], env=relayed, check=True, capture_output=True)
            with counter.lock:
                downs = [t for t in counter.pen_downs if t >= start]
            change = counter.first_change_after(downs[0]) if downs else None
            if change is not None:
                latencies.append((change - downs[0]) * 1000)
        print('kestrane-cli (%s)' % native)
        print('  tap to the first changed reply: %s' % figures(latencies))
        runs = []
        for _ in range(3):
            start = time.monotonic()
            for _ in range(10):
                subprocess.run([cli, 'tap', '120', '300'], env=direct, check=True,
                               capture_output=True)
            runs.append(time.monotonic() - start)
        print('  ten tap invocations in a row: %s s' % ', '.join('%.3f' % r for r in runs))
    finally:
        counter.close()
        host.stop()


if __name__ == '__main__':
    main()
