#!/usr/bin/env python3
"""One `kestrane-cli serve` in front of N simulated handhelds (a lab), each
animating, with a WebSocket viewer on each: the gateway's CPU and memory per
handheld, the update latency per handheld, and whether every viewer still
gets every change. Prints one Markdown table; it does not pass or fail.

    bench/lab_scale.py [--native BUILD] [--counts 1,4,16,32] [--seconds N]
                       [--animate clock:500ms] [--interval MS]

  clock:500ms (the default) changes a small panel at known wall-clock times,
  every 500 ms from the epoch on: latency = update received - change time.
  With another animation the latency column is empty and updates per second
  show whether the gateway keeps up.

CPU is the gateway's user + system time over the measured seconds (100% is
one core); memory is its resident size once every viewer has its first
screen. The hosts and the viewers run on the same machine and take their
share of it too."""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'integration'))

from gateway_support import Gateway, Host, Paths, WebSocket, http, wait_until  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS   # utime, stime


def rss_mib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024.0
    return 0.0


class Viewer(threading.Thread):
    """A WebSocket viewer of one handheld that notes when each update came."""

    def __init__(self, port, name):
        super().__init__(daemon=True)
        self.ws = WebSocket(port, path='/h/%s/ws' % name, timeout=10)
        self.ws.recv_json()
        self.ws.recv()   # the first whole screen
        self.arrivals = []
        self.stopping = False

    def run(self):
        self.ws.sock.settimeout(0.5)
        while not self.stopping:
            try:
                opcode, payload = self.ws.recv()
            except TimeoutError:
                continue
            except Exception:   # closed: the run is over
                return
            if opcode == 2:
                self.arrivals.append((time.time() * 1000.0, len(payload)))

    def stop(self):
        self.stopping = True
        self.join(2)
        self.ws.close()


def all_up(gateway):
    try:
        code, _, body = http(gateway.base + '/api/status')
    except OSError:   # not listening yet
        return False
    return code == 200 and all(h['link'] == 'up' for h in json.loads(body)['handhelds'])


def measure(paths, count, animate, interval, seconds):
    workdir = tempfile.mkdtemp(prefix='kestrane-lab-bench-')
    hosts, viewers, gateway = [], [], None
    try:
        args = ['--interval', str(interval)]
        for i in range(count):
            folder = os.path.join(workdir, 'h%d' % i)
            os.mkdir(folder)
            hosts.append(Host(paths, folder, extra=('--animate', animate)))
            args += ['--handheld', 'h%d=127.0.0.1:%d' % (i, hosts[-1].port)]
        gateway = Gateway(paths, workdir, 1, args=args, wait_up=False)
        if not wait_until(lambda: all_up(gateway), 60):
            raise RuntimeError('the lab did not come up:\n' + gateway.log())
        viewers = [Viewer(gateway.port, 'h%d' % i) for i in range(count)]
        for viewer in viewers:
            viewer.start()
        time.sleep(2.0)   # past the first screens and their encoding
        pid = gateway.process.pid
        rss = rss_mib(pid)
        start_cpu, start = cpu_seconds(pid), time.time()
        marks = [len(v.arrivals) for v in viewers]
        time.sleep(seconds)
        cpu = (cpu_seconds(pid) - start_cpu) / (time.time() - start)
        rss = max(rss, rss_mib(pid))
        samples = [v.arrivals[m:] for v, m in zip(viewers, marks)]
        return rss, cpu, samples
    finally:
        for viewer in viewers:
            viewer.stop()
        if gateway:
            gateway.stop()
        for host in hosts:
            host.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(fraction * (len(values) - 1))))]


def row(count, rss, cpu, samples, seconds, period_ms, first):
    """A table row; `first` is (count, rss) of the smallest lab measured."""
    rates = [len(s) / seconds for s in samples]
    added = '%.2f' % ((rss - first[1]) / (count - first[0])) if count > first[0] else '-'
    cells = ['%d' % count, '%.0f%%' % (cpu * 100), '%.1f%%' % (cpu * 100 / count),
             '%.1f' % rss, added,
             '%.1f / %.1f' % (min(rates), statistics.mean(rates))]
    if period_ms:
        latencies = [at % period_ms for s in samples for at, _ in s]
        medians = [statistics.median([at % period_ms for at, _ in s]) for s in samples if s]
        cells.append('%.0f / %.0f / %.0f' % (statistics.median(latencies),
                                             percentile(latencies, 0.9), max(medians))
                     if latencies else 'none')
    return '| ' + ' | '.join(cells) + ' |'


def main():
    parser = argparse.ArgumentParser(description='a lab gateway with N animating handhelds')
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--counts', default='1,4,16,32')
    parser.add_argument('--seconds', type=float, default=10.0)
    parser.add_argument('--animate', default='clock:500ms')
    parser.add_argument('--interval', type=int, default=200)
    args = parser.parse_args()
    paths = Paths(args.native)
    period_ms = int(args.animate.split(':')[1].rstrip('ms')) if args.animate.startswith('clock:') \
        else 0
    print('--animate %s, --interval %d, %.0f s measured, one WebSocket viewer per handheld'
          % (args.animate, args.interval, args.seconds))
    head = ['handhelds', 'gateway CPU', 'CPU per handheld', 'RSS MiB', 'MiB per added handheld',
            'updates/s per viewer (min / mean)']
    if period_ms:
        head.append('change -> update ms (median / p90 / worst handheld median)')
    print('| ' + ' | '.join(head) + ' |')
    print('|' + '---|' * len(head))
    first = None
    for count in [int(c) for c in args.counts.split(',')]:
        rss, cpu, samples = measure(paths, count, args.animate, args.interval, args.seconds)
        first = first or (count, rss)
        print(row(count, rss, cpu, samples, args.seconds, period_ms, first), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
