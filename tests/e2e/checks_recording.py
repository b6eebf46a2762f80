"""Recording through the window: record a drag, save it through the dialogs
(the .rec bytes checked), play it back (the ink comes back), a refused file,
and the save offer when the power button closes a recording viewer."""

import os
import struct
import subprocess
import time

from checks_input import PEN_DOWN, PEN_UP, new_events, parse, screen_point
from harness import (Host, PLAY, POWER_CENTRE, RECORD, STOP, check, hot_spot_centre, live_viewer,
                     wait_for)

SIDE_BUTTON = hot_spot_centre('side')        # opens Notes on the handheld
NEW_PAGE = (15, 307)                           # "New" on Notes' command bar
CMD_MOUSE_DOWN, CMD_MOUSE_UP, CMD_MOUSE_MOVE = 4, 5, 8
PATH = [(50, 120), (70, 125), (90, 135), (110, 150), (130, 170), (150, 190)]


def records(path):
    with open(path, 'rb') as f:
        data = f.read()
    check(len(data) % 16 == 0 and data, '%s has %d bytes, not whole records' % (path, len(data)))
    out = []
    for i in range(0, len(data), 16):
        code, param, packed = struct.unpack_from('<BII', data, i)
        reserved = data[i + 9:i + 12]
        elapsed, = struct.unpack_from('<I', data, i + 12)
        check(reserved == b'\0\0\0', 'record %d has reserved bytes %r' % (i // 16, reserved))
        x, y = packed & 0xFFFF, packed >> 16
        out.append((code, param, x, y, elapsed))
    return out


def ink(host):
    """The handheld pixels along the drawn path's rows that are not white."""
    screen = host.true_screen()
    return sum(1 for y in range(115, 196) for x in range(45, 156) if screen[y * 240 + x] != 0xFFFF)


def answer_dialog(session, title, keys=(), text=None):
    dialog = session.dialog(title)
    time.sleep(0.5)
    if text is not None:
        session.desktop.type_text(text)
    for key in keys:
        session.desktop.key(dialog, key)
        time.sleep(0.2)
    check(session.gone(title, 10), 'the "%s" window stayed open' % title)


def start_notes(v):
    host, window, desktop = v.host, v.window, v.desktop
    before = len(host.events())
    desktop.click(window, *SIDE_BUTTON)
    new_events(host, before, 5)
    time.sleep(0.5)
    return ink(host)


def record_and_save(v):
    session, host, window, desktop, folder = v.session, v.host, v.window, v.desktop, v.folder
    check(os.path.isdir(folder), 'start-up did not create RECORDED_DATA beside the program')
    v.blank_ink = start_notes(v)
    session.toolbar(window, RECORD)
    time.sleep(0.3)
    before = len(host.events())
    desktop.drag(window, [screen_point(x, y) for x, y in PATH])
    new_events(host, before, len(PATH) + 1)
    v.drawn_ink = ink(host)
    check(v.drawn_ink > v.blank_ink + 20, 'the drag drew no ink')
    session.toolbar(window, STOP)
    answer_dialog(session, 'KESTRANE', keys=['Return'])          # Yes: save
    answer_dialog(session, 'Save As', keys=['Return'], text='session1')
    saved = os.path.join(folder, 'session1.rec')
    check(wait_for(lambda: os.path.exists(saved), 5), 'no session1.rec was written')
    got = records(saved)
    check(got[0][:4] == (CMD_MOUSE_DOWN, 1) + PATH[0], 'first record %s' % (got[0],))
    check(got[-1][0] == CMD_MOUSE_UP, 'last record %s' % (got[-1],))
    moves = {(r[2], r[3]) for r in got if r[0] == CMD_MOUSE_MOVE}
    check(set(PATH[1:]) <= moves, 'moves %s miss the path' % sorted(moves))
    check(all(r[0] in (CMD_MOUSE_DOWN, CMD_MOUSE_UP, CMD_MOUSE_MOVE) for r in got),
          'records other than pen commands: %s' % got)
    times = [r[4] for r in got]
    check(times == sorted(times) and times[-1] < 20000, 'record times %s' % times)


def play_back(v):
    session, host, window, desktop = v.session, v.host, v.window, v.desktop
    desktop.click(window, *screen_point(*NEW_PAGE))   # Notes' "New": a clean page
    check(wait_for(lambda: ink(host) <= v.blank_ink + 5, 5),
          'the page still shows the ink before playback')
    before = len(host.events())
    session.toolbar(window, PLAY)
    answer_dialog(session, 'Open', keys=['Return'], text='session1.rec')
    events = new_events(host, before, len(PATH) + 1, timeout=15)
    pens = [(e[1], e[4], e[5]) for e in events if e[0] == 'pen']
    check(pens and pens[0] == (PEN_DOWN,) + PATH[0], 'playback began with %s' % pens[:1])
    check(wait_for(lambda: [(e[1]) for e in parse(host.events()[before:])
                            if e[0] == 'pen'][-1:] == [PEN_UP], 15), 'playback did not end')
    check(ink(host) >= v.drawn_ink - 5, 'the ink did not come back')
    desktop.screenshot(window, session.screenshot_path('ink-after-playback'))


def refused_file(v):
    session, viewer, window, desktop, folder = v.session, v.viewer, v.window, v.desktop, v.folder
    with open(os.path.join(folder, 'broken.rec'), 'wb') as f:
        f.write(b'\x04' * 17)
    session.toolbar(window, PLAY)
    answer_dialog(session, 'Open', keys=['Return'], text='broken.rec')
    box = session.dialog('KESTRANE')
    desktop.screenshot(box, session.screenshot_path('refused-recording'))
    desktop.key(box, 'Return')
    check(session.gone('KESTRANE'), 'the message stayed open')
    check(viewer.process.poll() is None, 'the viewer ended')


def cli_recording(v):
    session, host, window, folder = v.session, v.host, v.window, v.folder
    # kestrane-cli --record against a handheld of its own (the viewer holds
    # this one's session); the viewer then plays the file here.
    workdir = os.path.join(session.workdir, 'cli-host')   # its own event log
    os.makedirs(workdir, exist_ok=True)
    other = Host(session.paths, workdir)
    session.processes.append(other)
    cli = os.path.join(session.paths.native_build, 'cli', 'kestrane-cli')
    stroke = [str(v) for v in (60, 200, 160, 240)]
    result = subprocess.run(
        [cli, '--record', os.path.join(folder, 'cli.rec'), 'key-down', 'shift', 'drag'] + stroke +
        ['--steps', '4', '--interval', '30', 'key-up', 'shift'],
        env=dict(os.environ, KESTRANE_HANDHELD=str(other.port)), capture_output=True, timeout=60)
    check(result.returncode == 0, 'kestrane-cli --record: %s' % result.stderr.decode(errors='replace'))
    by_cli = parse(other.events())
    before = len(host.events())
    session.toolbar(window, PLAY)
    answer_dialog(session, 'Open', keys=['Return'], text='cli.rec')
    played = new_events(host, before, len(by_cli), timeout=15)
    check(played == by_cli, 'the viewer played %s, kestrane-cli sent %s' % (played, by_cli))


def power_while_recording(v):
    session, viewer, window, desktop, folder = v.session, v.viewer, v.window, v.desktop, v.folder
    names = set(os.listdir(folder))
    session.toolbar(window, RECORD)
    time.sleep(0.3)
    desktop.click(window, *screen_point(60, 60))
    desktop.click(window, *POWER_CENTRE)
    answer_dialog(session, 'KESTRANE', keys=['n'])                # No: don't save
    code = viewer.exit_code(15)
    check(code == 0, 'exit code %s, want 0' % code)
    check(set(os.listdir(folder)) == names, 'a file was written after No')


def run(session, report):
    v = live_viewer(session, settle=0)  # what every check works on
    v.folder = os.path.join(session.app_dir, 'RECORDED_DATA')
    report('record a drag, stop, save through the dialogs: the .rec holds the pen records',
           lambda: record_and_save(v))
    report('play the recording back: the same pen events, the ink reappears', lambda: play_back(v))
    report('a file that is not a recording is refused with a message', lambda: refused_file(v))
    report('a recording kestrane-cli made with --record plays in the viewer as it was sent',
           lambda: cli_recording(v))
    report('the power button while recording offers to save, then closes',
           lambda: power_while_recording(v))
