"""The window on a display smaller than the case at scale 2, and on a dense
one: it never leaves the work area, the picture is drawn at the largest zoom
that fits, and pen points and drawn buttons map through that zoom exactly; at
150 % the viewer starts at scale 2."""

import re
import subprocess

from checks_input import BUTTONS, KEY_UP, PEN_DOWN, PEN_UP, WINDOWS_KEY, expect_pens, new_events
from harness import (CASE_HEIGHT, CASE_SCREEN_X, CASE_SCREEN_Y, CASE_WIDTH, SCALE1, SCALE2,
                     TOOLBAR_HEIGHT, check, client_size, live_viewer, wait_for)

SCREEN = '1024x768x24'
SCREEN_HEIGHT = 768
FITTED = re.compile(r'scale (\d) does not fit the work area \((\d+) x (\d+)\): drawn at zoom (\d+)')


def to_client(picture, zoom):
    """The first client pixel of picture pixel `picture` (ceil of the product)."""
    return -(-picture * zoom // 1000)


def fitted_zoom(viewer, scale):
    found = wait_for(lambda: [m for m in FITTED.finditer(viewer.output())
                              if int(m.group(1)) == scale], 5)
    check(found, 'no debug line gives the fitted zoom for scale %d' % scale)
    return int(found[-1].group(4))


def set_dpi(session, dpi):
    subprocess.run(['wine', 'reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels',
                    '/t', 'REG_DWORD', '/d', str(dpi), '/f'], env=session.prefix.env,
                   capture_output=True, timeout=60)


def scale1_unchanged(v):
    session, window, desktop = v.session, v.window, v.desktop
    size = client_size(1, True)
    check(session.wait_size(window, size), 'scale 1 client %s, want %s' % (
        desktop.geometry(window), size))


def scale2_fits(v):
    session, viewer, window, desktop = v.session, v.viewer, v.window, v.desktop
    session.toolbar(window, SCALE2)
    zoom = fitted_zoom(viewer, 2)
    check(1000 < zoom < 2000, 'fitted zoom %d, want between scale 1 and 2' % zoom)
    want = (to_client(CASE_WIDTH, zoom), TOOLBAR_HEIGHT + to_client(CASE_HEIGHT, zoom))
    check(session.wait_size(window, want), 'scale 2 client %s, want %s at zoom %d' % (
        desktop.geometry(window), want, zoom))
    check(want[1] <= SCREEN_HEIGHT, 'the fitted window is %d rows tall' % want[1])
    v.zoom = zoom


def pen_maps_exactly(v):
    host, window, desktop = v.host, v.window, v.desktop
    zoom = v.zoom
    for x, y in [(0, 0), (239, 319), (100, 150), (1, 318), (238, 1)]:
        before = len(host.events())
        # The last client pixel of the handheld pixel: one more would be the next one.
        cx = to_client(CASE_SCREEN_X + x + 1, zoom) - 1
        cy = TOOLBAR_HEIGHT + to_client(CASE_SCREEN_Y + y + 1, zoom) - 1
        desktop.click(window, cx, cy)
        expect_pens(new_events(host, before, 2), [(PEN_DOWN, x, y), (PEN_UP, x, y)])


def buttons_map(v):
    host, window, desktop = v.host, v.window, v.desktop
    zoom = v.zoom
    for (x, y, w, h), key in BUTTONS[:3]:
        before = len(host.events())
        desktop.click(window, to_client(x, zoom), TOOLBAR_HEIGHT + to_client(y, zoom))
        events = new_events(host, before, 4)
        got = [(e[1], e[3]) for e in events if e[0] == 'key']
        want = [(WINDOWS_KEY, 0), (key, 0), (WINDOWS_KEY, KEY_UP), (key, KEY_UP)]
        check(got == want, 'the button at %d,%d sent %s, want %s' % (x, y, got, want))


def back_to_scale1(v):
    session, window, desktop = v.session, v.window, v.desktop
    session.toolbar(window, SCALE1)
    size = client_size(1, True)
    check(session.wait_size(window, size), 'back at scale 1: client %s, want %s' % (
        desktop.geometry(window), size))


def dense_display_starts_at_scale2(v):
    session, desktop = v.session, v.desktop
    set_dpi(session, 144)
    try:
        dense_host = session.start_host()
        dense = session.start_viewer(dense_host.port, 'dense')
        dense_window = session.main_window(dense)
        zoom = fitted_zoom(dense, 2)
        want = (to_client(CASE_WIDTH, zoom), None)
        check(wait_for(lambda: desktop.geometry(dense_window)[0] == want[0], 5),
              'at 144 dots an inch the client is %s, want %d wide (scale 2 at zoom %d)' % (
                  desktop.geometry(dense_window), want[0], zoom))
    finally:
        set_dpi(session, 96)


def run(session, report):
    v = live_viewer(session)  # what every check works on
    report('scale 1 fits: the whole case at its own size', lambda: scale1_unchanged(v))
    report('scale 2 does not fit: drawn at the largest zoom that does', lambda: scale2_fits(v))
    report('a tap at the fitted zoom reaches the pixel drawn under it', lambda: pen_maps_exactly(v))
    report('the drawn buttons map through the fitted zoom from their first pixel',
           lambda: buttons_map(v))
    report('scale 1 again: the case at its own size', lambda: back_to_scale1(v))
    v.viewer.stop()
    v.host.stop()
    report('at 150 % the viewer starts at scale 2 (fitted to the display)',
           lambda: dense_display_starts_at_scale2(v))
