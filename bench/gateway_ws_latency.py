#!/usr/bin/env python3
"""Latency from a change on the handheld to a WebSocket viewer's received
update through `kestrane-cli serve`, and the bytes per update, for the
gateway alone (bench/gateway_latency.py measures on to a browser's canvas).
Prints figures; it does not pass or fail.

    bench/gateway_ws_latency.py [--native BUILD] [--seconds N]

  clock     the host's --animate clock:500ms changes a small panel at known
            wall-clock times (every 500 ms from the epoch on); latency =
            update received - change time, at poll intervals 200 and 50 ms
  scroll    --animate scroll:40ms, a large change every poll: bytes per
            update and updates per second
  button    application buttons 1 and 2 pressed through /api/packet, which
            open Calendar and Contacts; latency = first update - press sent"""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'integration'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gateway_latency import figures  # noqa: E402  (the same figures as the browser's)
from gateway_support import Gateway, Host, Paths, WebSocket, post  # noqa: E402


class Run:
    def __init__(self, paths, host_extra=(), gateway_args=()):
        self.workdir = tempfile.mkdtemp(prefix='kestrane-bench-')
        self.host = Host(paths, self.workdir, extra=host_extra)
        self.gateway = Gateway(paths, self.workdir, self.host.port, args=gateway_args)
        self.ws = WebSocket(self.gateway.port)
        self.ws.recv_json()
        self.ws.recv()  # the first whole screen

    def updates(self, seconds):
        """(received ms since the epoch, bytes, w, h) of each update during `seconds`."""
        got, end = [], time.time() + seconds
        while time.time() < end:
            self.ws.sock.settimeout(max(0.05, end - time.time()))
            try:
                opcode, payload = self.ws.recv()
            except TimeoutError:
                break
            if opcode == 2:
                _, _, w, h = struct.unpack('<HHHH', payload[:8])
                got.append((time.time() * 1000.0, len(payload), w, h))
        return got

    def close(self):
        self.ws.close()
        self.gateway.stop()
        self.host.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)


def clock(paths, interval, seconds):
    run = Run(paths, ('--animate', 'clock:500ms'), ('--interval', str(interval)))
    try:
        updates = run.updates(seconds)
    finally:
        run.close()
    # Frame n shows from n * 500 ms after the epoch: the time since the last
    # boundary is the latency, while it stays under one period.
    print('clock:500ms  --interval %3d  change -> update ms: %s' % (
        interval, figures([at % 500 for at, _, _, _ in updates])))
    print('clock:500ms  --interval %3d  bytes per update: %s' % (
        interval, figures([size for _, size, _, _ in updates])))


def scroll(paths, seconds):
    run = Run(paths, ('--animate', 'scroll:40ms'), ('--interval', '40'))
    try:
        updates = run.updates(seconds)
    finally:
        run.close()
    span = (updates[-1][0] - updates[0][0]) / 1000.0 if len(updates) > 1 else 1.0
    print('scroll:40ms  --interval  40  updates per second: %.1f; bytes per update: %s' % (
        (len(updates) - 1) / span, figures([size for _, size, _, _ in updates])))


def presses(paths, rounds):
    run = Run(paths)
    latencies, sizes = [], []
    try:
        for i in range(rounds):
            # Application buttons 1 and 2 (Calendar, Contacts) as the viewer sends
            # them: the Windows key first, down and then up.
            key = 0xC1 if i % 2 == 0 else 0xC2
            sent = time.time() * 1000.0
            for code in (6, 7):
                for vk in (0x5B, key):
                    post(run.gateway.base + '/api/packet', struct.pack('<BII', code, vk, 0))
            first = run.updates(2.0)[:1]
            if first:
                latencies.append(first[0][0] - sent)
                sizes.append(first[0][1])
            run.updates(0.6)  # what the change still sends
    finally:
        run.close()
    print('button keys via /api/packet -> first update ms: %s' % figures(latencies))
    print('button keys  bytes of the first update: %s' % figures(sizes))


def main():
    parser = argparse.ArgumentParser(description='gateway WebSocket latency and bytes per update')
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--seconds', type=float, default=8.0)
    args = parser.parse_args()
    paths = Paths(args.native)
    clock(paths, 200, args.seconds)
    clock(paths, 50, args.seconds)
    scroll(paths, args.seconds / 2)
    presses(paths, 10)
    return 0


if __name__ == '__main__':
    sys.exit(main())
