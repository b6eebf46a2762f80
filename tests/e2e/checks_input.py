"""Pen and keys through the window, as the handheld's event log records them:
taps at the mapped point, drags that draw ink, double clicks, keys and the
special keys' pairs, the drawn hardware buttons, and the power button."""

import os
import re
import subprocess
import time

from harness import (ABOUT, SCALE1, SCALE2, SKIN, TOOLBAR_HEIGHT, case_layout, check, client_size,
                     live_viewer, screen_origin, wait_for)

PEN_DOWN, PEN_UP = 0x8003, 0x8005   # absolute left-down (or move) and left-up
KEY_UP = 0x2
WINDOWS_KEY = 0x5B

# The drawn buttons: (x, y, width, height) in skin pixels and the key each sends.
BUTTONS = [(tuple(spot[1:5]), spot[5]) for spot in case_layout.HOT_SPOTS if spot[5] != 0]
POWER = case_layout.hot_spot('power')[:4]

MOUSE = re.compile(r'mouse_event flags=0x([0-9A-F]+) dx=(\d+) dy=(\d+) x=(-?\d+) y=(-?\d+)')
KEY = re.compile(r'keybd_event vk=0x([0-9A-F]+) scan=0x([0-9A-F]+) flags=0x([0-9A-F]+)')


def parse(lines):
    events = []
    for line in lines:
        m = MOUSE.search(line)
        if m:
            events.append(('pen', int(m.group(1), 16), int(m.group(2)), int(m.group(3)),
                           int(m.group(4)), int(m.group(5))))
            continue
        m = KEY.search(line)
        if m:
            events.append(('key', int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16)))
    return events


def new_events(host, before, count, timeout=5):
    """Waits for at least `count` events after the first `before` ones."""
    wait_for(lambda: len(host.events()) >= before + count, timeout)
    time.sleep(0.4)  # anything that follows at once
    return parse(host.events()[before:])


def set_clipboard(session, text):
    """Puts `text` on the X clipboard, which Wine's clipboard follows; xclip
    serves it in the background until the next owner takes over."""
    path = os.path.join(session.workdir, 'clipboard.txt')
    with open(path, 'w', encoding='utf-8', newline='') as out:
        out.write(text)
    subprocess.Popen(['xclip', '-selection', 'clipboard', '-i', path], env=session.desktop.env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)


def screen_point(x, y, scale=1, skin=True):
    """The client point of handheld pixel (x, y)."""
    left, top = screen_origin(scale, skin)
    return left + x * scale, top + y * scale


def expect_pens(events, expected):
    got = [(e[1], e[4], e[5]) for e in events if e[0] == 'pen']
    check(got == expected, 'pen events %s, want %s' % (got, expected))
    for e in events:
        if e[0] == 'pen':
            check(e[2] == e[4] * 273 and e[3] == e[5] * 204,
                  'injected %d,%d for pixel %d,%d (want x*273, y*204)' % e[2:6])


def tap(v, scale, skin, x, y):
    host, window, desktop = v.host, v.window, v.desktop
    before = len(host.events())
    cx, cy = screen_point(x, y, scale, skin)
    desktop.click(window, cx, cy)
    expect_pens(new_events(host, before, 2), [(PEN_DOWN, x, y), (PEN_UP, x, y)])


def double_click(v):
    host, window, desktop = v.host, v.window, v.desktop
    before = len(host.events())
    x, y = 120, 60
    cx, cy = screen_point(x, y)
    desktop.click(window, cx, cy, repeat=2)
    events = new_events(host, before, 7)
    # down, up, then the double click (down, up, down, up on the handheld), up
    expect_pens(events, [(PEN_DOWN, x, y), (PEN_UP, x, y)] * 3 + [(PEN_UP, x, y)])


def keys(v):
    host, window, desktop = v.host, v.window, v.desktop
    before = len(host.events())
    desktop.key(window, 'a')
    events = new_events(host, before, 2)
    got = [(e[1], e[2], e[3]) for e in events if e[0] == 'key']
    check(got == [(0x41, 1, 0), (0x41, 1, KEY_UP)], 'key a gave %s' % got)
    before = len(host.events())
    desktop.key(window, 'grave')   # virtual key 0xC0: a special key
    events = new_events(host, before, 4)
    got = [(e[1], e[3]) for e in events if e[0] == 'key']
    want = [(WINDOWS_KEY, 0), (0xC0, 0), (WINDOWS_KEY, KEY_UP), (0xC0, KEY_UP)]
    check(got == want, 'grave gave %s, want %s' % (got, want))


def hardware_buttons(v, scale):
    host, window, desktop = v.host, v.window, v.desktop
    for (x, y, w, h), key in BUTTONS:
        before = len(host.events())
        cx, cy = (x + w // 2) * scale, TOOLBAR_HEIGHT + (y + h // 2) * scale
        desktop.click(window, cx, cy)
        special = key == 0x86 or 0xC0 <= key <= 0xC6
        want = ([(WINDOWS_KEY, 0), (key, 0), (WINDOWS_KEY, KEY_UP), (key, KEY_UP)]
                if special else [(key, 0), (key, KEY_UP)])
        events = new_events(host, before, len(want))
        got = [(e[1], e[3]) for e in events if e[0] == 'key']
        check(got == want, 'button at %d,%d sent %s, want %s' % (x, y, got, want))
        flags = [e[1] for e in events if e[0] == 'pen']
        check(flags == [], 'button at %d,%d: pen events %s, want none' % (x, y, flags))


def drag(v):
    session, host, window, desktop = v.session, v.host, v.window, v.desktop
    truth = host.true_screen()
    before = len(host.events())
    path = [(40, 200), (60, 205), (80, 210), (100, 215), (120, 220), (140, 225)]
    desktop.drag(window, [screen_point(x, y) for x, y in path])
    events = new_events(host, before, len(path) + 1)
    pens = [(e[1], e[4], e[5]) for e in events if e[0] == 'pen']
    check(pens[0] == (PEN_DOWN,) + path[0], 'drag starts with %s' % (pens[:1],))
    check(pens[-1][0] == PEN_UP, 'drag ends with %s' % (pens[-1:],))
    moves = {(x, y) for flags, x, y in pens[1:-1] if flags == PEN_DOWN}
    check(set(path[1:]) <= moves, 'moves %s miss points of %s' % (sorted(moves), path))
    after = wait_for(lambda: (lambda t: t if t != truth else None)(host.true_screen()), 3)
    check(after, 'the drag left no ink on the handheld')
    changed = [i for i in range(76800) if after[i] != truth[i]]
    rows = {i // 240 for i in changed}
    check(any(200 <= r <= 225 for r in rows), 'the ink is not along the drag')
    from checks_display import expect_screen
    expect_screen(session, host, window, 1, True, 'high', 'ink-after-drag')


def case_clicks(v):
    host, window, desktop = v.host, v.window, v.desktop
    before = len(host.events())
    # Below the screen between the buttons, above-left of it, and a
    # double click on the left bezel: none of them may tap the screen.
    for x, y in [(150, 430), (40, 60), (30, 300)]:
        desktop.click(window, x, TOOLBAR_HEIGHT + y)
    desktop.click(window, 30, TOOLBAR_HEIGHT + 300, repeat=2)
    time.sleep(1.0)
    pens = [e for e in parse(host.events()[before:]) if e[0] == 'pen']
    check(not pens, 'clicks on the case sent pen events %s' % pens)


def drag_out_of_window(v):
    host, window, desktop = v.host, v.window, v.desktop
    before = len(host.events())
    start = screen_point(100, 150)
    desktop.run('xdotool', 'mousemove', '--window', str(window), str(start[0]),
                str(start[1]), 'mousedown', '1')
    geometry = desktop._geometry_fields(window)
    outside_x = geometry['X'] + geometry['WIDTH'] + 40
    row_y = geometry['Y'] + start[1] + 10
    for step in range(1, 6):
        desktop.run('xdotool', 'mousemove', str(geometry['X'] + start[0] + step * 60),
                    str(row_y))
        time.sleep(0.05)
    desktop.run('xdotool', 'mousemove', str(outside_x), str(row_y))
    time.sleep(0.1)
    desktop.run('xdotool', 'mouseup', '1')
    events = new_events(host, before, 3)
    pens = [(e[1], e[4], e[5]) for e in events if e[0] == 'pen']
    check(pens and pens[0] == (PEN_DOWN, 100, 150), 'the drag began with %s' % pens[:1])
    check(pens[-1] == (PEN_UP, 239, 160),
          'released outside the window the drag ended with %s, want a pen-up at the '
          'right edge (239, 160)' % (pens[-1:],))


def enter_closes_dialog(v):
    session, host, window, desktop = v.session, v.host, v.window, v.desktop
    session.toolbar(window, ABOUT)
    dialog = session.dialog('About Kestrane')
    time.sleep(0.5)
    before = len(host.events())
    desktop.key(dialog, 'Return')
    check(session.gone('About Kestrane'), 'Enter did not close the About dialog')
    time.sleep(1.0)
    keys = [e for e in parse(host.events()[before:]) if e[0] == 'key']
    check(not keys, 'closing the dialog with Enter sent %s' % keys)


def focus_lost_with_a_key_held(v):
    session, host, window, desktop = v.session, v.host, v.window, v.desktop
    before = len(host.events())
    desktop.run('xdotool', 'mousemove', '--window', str(window), '150', '300')
    desktop.run('xdotool', 'keydown', '--window', str(window), 'shift')
    time.sleep(0.3)
    session.toolbar(window, ABOUT)     # the dialog takes the focus
    dialog = session.dialog('About Kestrane')
    time.sleep(0.5)
    desktop.run('xdotool', 'keyup', 'shift')   # released in the dialog
    desktop.key(dialog, 'Return')
    check(session.gone('About Kestrane'), 'Enter did not close the About dialog')
    time.sleep(1.0)
    keys = [(e[1], e[3]) for e in parse(host.events()[before:]) if e[0] == 'key']
    check(keys == [(0x10, 0), (0x10, KEY_UP)],
          'Shift held while the focus left sent %s, want its down and then its up' % keys)


def at_scale_2(v):
    session, window = v.session, v.window
    session.toolbar(window, SCALE2)
    check(session.wait_size(window, client_size(2, True)), 'no scale 2 window')
    tap(v, 2, True, 10, 20)
    hardware_buttons(v, 2)


def without_skin(v):
    session, window = v.session, v.window
    session.toolbar(window, SKIN)
    time.sleep(1.0)
    tap(v, 2, False, 30, 40)
    session.toolbar(window, SCALE1)
    time.sleep(0.5)
    session.toolbar(window, SKIN)
    time.sleep(1.0)


def paste_text(v):
    session, host, window, desktop = v.session, v.host, v.window, v.desktop
    # Typed plain, as kestrane-cli types: shift around capitals and symbols,
    # '~' without the Windows key, the clipboard's CR LF as one Return.
    set_clipboard(session, 'Hi, 5~\r\nz')
    before = len(host.events())
    desktop.key(window, 'alt+v')
    want = [(0x10, 0), (0x48, 0), (0x48, KEY_UP), (0x10, KEY_UP), (0x49, 0), (0x49, KEY_UP),
            (0xBC, 0), (0xBC, KEY_UP), (0x20, 0), (0x20, KEY_UP), (0x35, 0), (0x35, KEY_UP),
            (0x10, 0), (0xC0, 0), (0xC0, KEY_UP), (0x10, KEY_UP), (0x0D, 0), (0x0D, KEY_UP),
            (0x5A, 0), (0x5A, KEY_UP)]
    events = new_events(host, before, len(want))
    got = [(e[1], e[3]) for e in events if e[0] == 'key']
    check(got == want, 'Alt+V pasted %s, want %s' % (got, want))

    # Text that cannot be typed is refused whole, with a message.
    set_clipboard(session, 'ok \u00e9t\u00e9')
    before = len(host.events())
    desktop.key(window, 'alt+v')
    dialog = session.dialog('KESTRANE')
    time.sleep(0.5)
    desktop.key(dialog, 'Return')
    check(session.gone('KESTRANE'), 'Enter did not close the refusal')
    time.sleep(0.5)
    keys = [e for e in parse(host.events()[before:]) if e[0] == 'key']
    check(not keys, 'refused text still sent %s' % keys)


def power(v):
    host, viewer, window, desktop = v.host, v.viewer, v.window, v.desktop
    before = len(host.events())
    px, py, pw, ph = POWER
    desktop.click(window, px + pw // 2, TOOLBAR_HEIGHT + py + ph // 2)
    code = viewer.exit_code(15)
    check(code == 0, 'power button: viewer exit code %s, want 0' % code)
    pens = [e[1] for e in parse(host.events()[before:]) if e[0] == 'pen']
    check(PEN_DOWN not in pens, 'the power button sent a pen-down')


def run(session, report):
    v = live_viewer(session)  # what every check works on
    report('a click on the screen is a tap at the mapped point (scale 1, skin)',
           lambda: tap(v, 1, True, 100, 150))
    report('a double click gives down, up, double click, up', lambda: double_click(v))
    report('keys arrive; a special key goes as the Windows key and the key', lambda: keys(v))
    report('each drawn hardware button sends its keys and no pen-down (scale 1)',
           lambda: hardware_buttons(v, 1))
    report('a drag draws ink in Notes (opened by the side button), and the window shows it',
           lambda: drag(v))
    report('clicks on the case send no pen events', lambda: case_clicks(v))
    report('a drag released outside the window ends with a pen-up at the screen edge',
           lambda: drag_out_of_window(v))
    report('closing a dialog with Enter sends no lone key-up', lambda: enter_closes_dialog(v))
    report('a key held when the window loses the focus is released on the handheld',
           lambda: focus_lost_with_a_key_held(v))
    report('scale 2: taps and hardware buttons follow the doubled picture', lambda: at_scale_2(v))
    report('without the skin a click maps straight to the screen', lambda: without_skin(v))
    report('Alt+V types the clipboard text; text that cannot be typed is refused',
           lambda: paste_text(v))
    report('the power button closes the viewer', lambda: power(v))
