#!/usr/bin/env python3
"""How closely playback keeps a recording's timing: a 25-event recording (a
flick, its moves 20 ms apart, then keys with gaps) played by `kestrane-cli
play`, by the gateway for the page and, with --windows, by the Windows viewer
under Wine; each event's time in the host's event log against its recorded
time (both from the first event's best alignment). Prints figures; it does
not pass or fail.

    bench/playback_timing.py [--native BUILD] [--windows BUILD] [--runs N]"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'integration'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))

from gateway_support import Gateway, Host, Paths, WebSocket, wait_for  # noqa: E402

EVENTS = 25


def recording_text():
    lines, t = ['0 CMD_MOUSE_DOWN x=30 y=100 param=1'], 0
    for i in range(1, 21):
        t += 20
        lines.append('%d CMD_MOUSE_MOVE x=%d y=%d param=1' % (t, 30 + i * 9, 100 + i * 6))
    lines.append('%d CMD_MOUSE_UP x=210 y=220 param=0' % (t + 20))
    t += 20
    for gap, key in ((300, 'CMD_KEY_DOWN key=0x41 data=0x00000001'),
                     (40, 'CMD_KEY_UP key=0x41 data=0xC0000001'),
                     (250, 'CMD_KEY_DOWN key=0x42 data=0x00000001')):
        t += gap
        lines.append('%d %s' % (t, key))
    return '\n'.join(lines) + '\n'


def build_recording(paths, workdir):
    text, rec = os.path.join(workdir, 'flick.txt'), os.path.join(workdir, 'flick.rec')
    with open(text, 'w') as f:
        f.write(recording_text())
    subprocess.run([paths.cli, 'rec', 'build', text, rec], check=True, stdout=subprocess.DEVNULL)
    with open(rec, 'rb') as f:
        data = f.read()
    return rec, [struct.unpack_from('<I', data, i + 12)[0] for i in range(0, len(data), 16)]


def logged_ms(host, since):
    """The ms= times of the host's events after the first `since` ones."""
    return [int(line.rsplit(' ms=', 1)[1]) for line in host.events()[since:]]


def errors(times, logged):
    offset = min(m - t for m, t in zip(logged, times))
    return [m - t - offset for m, t in zip(logged, times)]


def report(name, runs):
    every = [e for run in runs for e in run]
    late = sum(e > 20 for e in every)
    print('%-8s %d runs, %d events: median error %.1f ms, largest %d ms, %d over 20 ms'
          % (name, len(runs), len(every), statistics.median(every), max(every), late))


def played(host, before, times):
    got = wait_for(lambda: len(host.events()) >= before + len(times) or None, 15)
    if not got:
        raise SystemExit('playback sent %d of %d events' % (len(host.events()) - before, len(times)))
    return errors(times, logged_ms(host, before)[:len(times)])


def cli_runs(paths, workdir, rec, times, runs):
    host = Host(paths, workdir)
    try:
        out = []
        for _ in range(runs):
            before = len(host.events())
            subprocess.run([paths.cli, 'play', rec, '--handheld', '127.0.0.1:%d' % host.port],
                           check=True, stdout=subprocess.DEVNULL)
            out.append(played(host, before, times))
        return out
    finally:
        host.stop()


def gateway_runs(paths, workdir, rec, times, runs):
    host = Host(paths, workdir)
    gateway = Gateway(paths, workdir, host.port)
    os.makedirs(os.path.join(workdir, 'recordings'), exist_ok=True)
    shutil.copy(rec, os.path.join(workdir, 'recordings', 'flick.rec'))
    ws = WebSocket(gateway.port)
    try:
        ws.recv_json()
        out = []
        for _ in range(runs):
            before = len(host.events())
            ws.send_json(type='play', name='flick.rec')
            out.append(played(host, before, times))
            time.sleep(0.3)
        return out
    finally:
        ws.close()
        gateway.stop()
        host.stop()


def viewer_runs(paths, windows, rec, times, runs):
    import harness
    from checks_recording import answer_dialog
    prefix = tempfile.mkdtemp(prefix='kestrane-bench-prefix-')
    xvfb = harness.Xvfb(prefix)
    try:
        harness.WinePrefix(prefix, xvfb.display).boot()
    finally:
        xvfb.stop()
    session = harness.Session(harness.Paths(os.path.dirname(os.path.dirname(paths.host)), windows),
                              prefix, 'playback-timing')
    try:
        host = session.start_host()
        window = session.main_window(session.start_viewer(host.port))
        folder = os.path.join(session.app_dir, 'RECORDED_DATA')
        wait_for(lambda: os.path.isdir(folder), 10)
        shutil.copy(rec, os.path.join(folder, 'flick.rec'))
        out = []
        for _ in range(runs):
            before = len(host.events())
            session.toolbar(window, harness.PLAY)
            answer_dialog(session, 'Open', keys=['Return'], text='flick.rec')
            out.append(played(host, before, times))
            time.sleep(0.5)
        return out
    finally:
        session.close(keep=False)
        harness.WinePrefix(prefix, ':0').wait_idle()
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'native'))
    parser.add_argument('--windows', help='a Windows build tree: also the viewer under Wine')
    parser.add_argument('--runs', type=int, default=5)
    args = parser.parse_args()
    paths = Paths(args.native)
    workdir = tempfile.mkdtemp(prefix='kestrane-bench-')
    try:
        rec, times = build_recording(paths, workdir)
        report('play', cli_runs(paths, workdir, rec, times, args.runs))
        report('gateway', gateway_runs(paths, workdir, rec, times, args.runs))
        if args.windows:
            report('viewer', viewer_runs(paths, os.path.abspath(args.windows), rec, times,
                                         args.runs))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
