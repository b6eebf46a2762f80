"""The live screen inside the skin at both scales, with and without the skin,
in both colour modes; window sizes; refresh; Alt+F4; the About dialog."""

import time
from types import SimpleNamespace

from harness import (ABOUT, CASE_HEIGHT, CASE_WIDTH, HIGH, LOW, REFRESH, SCALE1, SCALE2,
                     SCREENDUMP, SKIN, TOOLBAR_HEIGHT, case_layout, check, client_size,
                     compare_screen, displayed_high, displayed_low, exact_screen_mismatches,
                     screen_origin, wait_for)

HIGH_TOLERANCE = 8   # the display's expansion of 5- and 6-bit channels
LOW_TOLERANCE = 2


def expect_screen(session, host, window, scale, skin, mode, label, timeout=8):
    """Waits until the window's screen area shows the host's true screen."""
    expected, tolerance = ((displayed_low, LOW_TOLERANCE) if mode == 'low'
                           else (displayed_high, HIGH_TOLERANCE))
    origin = screen_origin(scale, skin)
    result = {}

    def matches():
        truth = host.true_screen()
        image = session.desktop.screenshot(window)
        bad = compare_screen(image, truth, origin, scale, expected, tolerance)
        result['bad'] = bad
        return not bad and any(v != 0 for v in truth)

    ok = wait_for(matches, timeout, 0.3)
    session.desktop.screenshot(window, session.screenshot_path(label))
    bad = result.get('bad', [])
    check(ok, '%s: %d sample points differ, first %s' % (label, len(bad), bad[:3]))


def expect_size(session, window, scale, skin):
    size = client_size(scale, skin)
    check(session.wait_size(window, size), 'client size %s, want %s for scale %d skin %s' % (
        session.desktop.geometry(window), size, scale, skin))


def uncovered_case_points():
    """Picture points, every 9th row, that neither a skin piece nor the screen's
    opening covers."""
    x0, y0 = case_layout.SCREEN
    x1, y1 = case_layout.OPENING
    def covered(x, y):
        return (x0 <= x < x1 and y0 <= y < y1) or any(
            px <= x < px + w and py <= y < py + h for _, px, py, w, h in case_layout.PIECES)
    return [(x, y) for y in range(0, CASE_HEIGHT, 9) for x in range(CASE_WIDTH)
            if not covered(x, y)]


def expect_background_outside_case(session, window, scale):
    """The client corners that no skin bitmap covers (right of the bottom band
    and of the right bezel) show the background, not an earlier picture."""
    image = session.desktop.screenshot(window)
    s, t = scale, TOOLBAR_HEIGHT
    corners = [(x * s + dx, t + y * s) for x, y in uncovered_case_points() for dx in range(s)]
    stale = [(x, y) for x, y in corners if image.pixel(x, y) != (0, 0, 0)]
    check(not stale, '%d uncovered client points are not background, first %s: %s' % (
        len(stale), stale[:1], stale and image.pixel(*stale[0])))


def initial_size(v):
    session, window = v.session, v.window
    # Wine's configure of the X window may trail the map by a moment.
    want = client_size(1, True)
    deadline = time.monotonic() + 3
    size = session.desktop.geometry(window)
    while size != want and time.monotonic() < deadline:
        time.sleep(0.1)
        size = session.desktop.geometry(window)
    check(size == want,
          'initial client %s, want the toolbar over the whole case, %d x %d' % (
              (size,) + want))


def exact_high_colour(v):
    session, host, window = v.session, v.host, v.window
    truth = host.true_screen()
    check(any(v & 0x20 for v in truth), 'no pixel of the screen has green\'s lowest bit set')
    bad = exact_screen_mismatches(session.desktop.screenshot(window), truth,
                                  screen_origin(1, True))
    check(not bad, '%d of 76800 pixels are not the handheld\'s 5-6-5 value, first %s'
          % (len(bad), bad[:3]))


def alt_f4(v):
    session, host, viewer, window = v.session, v.host, v.viewer, v.window
    before = len(host.events())
    session.desktop.run('xdotool', 'keydown', '--window', str(window), 'alt', 'F4')
    session.desktop.run('xdotool', 'keyup', '--window', str(window), 'F4', 'alt')
    time.sleep(1.5)
    check(viewer.process.poll() is None, 'Alt+F4 closed the viewer')
    check(session.desktop.windows('Kestrane'), 'the window went away')
    # The system keys go nowhere, and the release of Alt, which the
    # desktop reports as a plain key-up, has no key-down to end.
    sent = host.events()[before:]
    check(not sent, 'Alt+F4 sent input to the handheld: %s' % sent)


def about(v):
    session, viewer, window = v.session, v.viewer, v.window
    session.toolbar(window, ABOUT)
    dialog = session.dialog('About Kestrane')
    session.desktop.screenshot(dialog, session.screenshot_path('about-dialog'))
    (dx, dy), (mx, my) = session.desktop.centre(dialog), session.desktop.centre(window)
    # Both centres are of client areas; the frames differ by a caption or so.
    check(abs(dx - mx) <= 10 and abs(dy - my) <= 25,
          'the dialog is centred at %s, the main window at %s' % ((dx, dy), (mx, my)))
    session.desktop.key(dialog, 'Escape')
    time.sleep(1.0)
    check(session.desktop.windows('About Kestrane'), 'Esc closed the About dialog')
    width, height = session.desktop.geometry(dialog)
    # OK: 50 x 14 units at (79, 65) of the 207 x 86 template.
    session.desktop.click(dialog, width * 104 // 207, height * 72 // 86)
    check(session.gone('About Kestrane'), 'OK did not close the About dialog')
    check(viewer.process.poll() is None, 'the viewer ended')


def screen_dump(v):
    session, host, window = v.session, v.host, v.window
    import os
    import struct
    names = []
    for _ in range(2):
        session.toolbar(window, SCREENDUMP)
        dialog = session.dialog('Save As')
        time.sleep(0.5)
        session.desktop.key(dialog, 'Return')    # the offered name
        check(session.gone('Save As'), 'the Save dialog stayed open')
        time.sleep(0.5)
        names = sorted(n for n in os.listdir(session.app_dir) if n.endswith('.bmp'))
    check(names == ['screendump-001.bmp', 'screendump-002.bmp'],
          'dump files %s: the second must not overwrite the first' % names)
    with open(os.path.join(session.app_dir, names[1]), 'rb') as f:
        data = f.read()
    check(data[:2] == b'BM', 'not a BMP file')
    offset, = struct.unpack_from('<I', data, 10)
    width, height, planes, bits, compression = struct.unpack_from('<iiHHI', data, 18)
    check((width, height, bits) == (240, 320, 16), 'dump is %dx%d at %d bits' % (
        width, height, bits))
    masks = struct.unpack_from('<III', data, 54)
    check(compression == 3 and masks == (0xF800, 0x07E0, 0x001F) and offset == 66,
          'the dump is not 5-6-5 bit fields: compression %d, masks %s, pixels at %d'
          % (compression, [hex(m) for m in masks], offset))
    check(len(data) == offset + 480 * 320, 'the dump has %d bytes' % len(data))
    truth = host.true_screen()
    bad = 0
    for y in range(320):
        row = offset + (319 - y) * 480   # bottom-up rows of 5-6-5 pixels
        for x in range(240):
            p, = struct.unpack_from('<H', data, row + 2 * x)
            bad += p != truth[y * 240 + x]
    check(bad == 0, '%d dump pixels differ from the handheld screen' % bad)


def size_and_screen(v, button, scale, skin, mode, title):
    """After a toolbar button: the window's size, its screen, and the
    background where no skin piece covers the client."""
    session, host, window = v.session, v.host, v.window
    session.toolbar(window, button)
    expect_size(session, window, scale, skin)
    label = title.replace(' ', '-').replace(',', '')
    expect_screen(session, host, window, scale, skin, mode, label)
    if skin:
        expect_background_outside_case(session, window, scale)


def run(session, report):
    host = session.start_host()
    viewer = session.start_viewer(host.port)
    window = session.main_window(viewer)
    # What every check works on: this group's one host and viewer.
    v = SimpleNamespace(session=session, host=host, viewer=viewer, window=window)
    report('initial client size is the toolbar over the whole case', lambda: initial_size(v))
    report('high colour, scale 1, skin: screen matches the handheld',
           lambda: expect_screen(session, host, window, 1, True, 'high', 'high-scale1-skin'))
    report('high colour shows every pixel exactly as the handheld has it',
           lambda: exact_high_colour(v))
    steps = [
        (SCALE2, 2, True, 'high', 'scale 2 with the skin'),
        (SKIN, 2, False, 'high', 'scale 2 without the skin'),
        (SCALE1, 1, False, 'high', 'scale 1 without the skin'),
        (LOW, 1, False, 'low', 'low colour, scale 1 without the skin'),
        (SKIN, 1, True, 'low', 'low colour, scale 1 with the skin'),
        (SCALE2, 2, True, 'low', 'low colour, scale 2 with the skin'),
        (HIGH, 2, True, 'high', 'back to high colour at scale 2'),
        (SCALE1, 1, True, 'high', 'back to scale 1 with the skin'),
        (REFRESH, 1, True, 'high', 'refresh'),
    ]
    for button, scale, skin, mode, title in steps:
        report('%s: size and screen' % title,
               lambda step=(button, scale, skin, mode, title): size_and_screen(v, *step))
    report('Alt+F4 does nothing', lambda: alt_f4(v))
    report('the About dialog stays open on Esc and closes with OK', lambda: about(v))
    report('the screen dump saves the displayed screen as BMP under a new name each time',
           lambda: screen_dump(v))
