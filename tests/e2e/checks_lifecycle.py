"""Start-up and shutdown: one instance only (also for two started at once),
the window at once and the fatal message without a handheld, a handheld
without the agent library, and a handheld lost and found again."""

import os
import signal
import time

from checks_input import set_clipboard
from harness import (POWER_CENTRE, SCALE1, SCALE2, check, client_size,
                     compare_screen, displayed_high, free_port, greyed, screen_origin, wait_for)

FATAL_TITLE = 'Fatal Error'


def screen_is_black(image, scale=1, skin=True):
    ox, oy = screen_origin(scale, skin)
    return all(image.pixel(ox + x, oy + y) == (0, 0, 0)
               for y in range(0, 320 * scale, 7) for x in range(0, 240 * scale, 7))


def viewer_showing_screen(session, name):
    """A host, and a viewer named `name` on it once it shows the handheld's
    screen."""
    host = session.start_host()
    viewer = session.start_viewer(host.port, name)
    window = session.main_window(viewer)
    wait_for(lambda: not screen_is_black(session.desktop.screenshot(window)), 10, 0.3)
    return host, viewer, window


def kill_host(host):
    """The handheld goes away at once, as when it is switched off."""
    host.process.kill()
    host.stop()


def new_host_with_session(session, port):
    """A new host on the viewer's port, once the viewer has a session there."""
    host = session.start_host(port=port)
    check(wait_for(lambda: host.sessions_started() > 0, 20, 0.3), 'no new session')
    return host


def close_with_power_button(session, window, viewer):
    """The case's power button closes the viewer, which ends with 0."""
    session.desktop.click(window, *POWER_CENTRE)
    code = viewer.exit_code(15)
    check(code == 0, 'the power button closed the viewer with exit code %s, want 0' % code)


def second_instance(session):
    desktop = session.desktop
    host, first, window = viewer_showing_screen(session, 'first')
    events = len(host.events())
    second = session.start_viewer(host.port, 'second')
    code = second.exit_code(30)
    check(code == 0, 'the second viewer ended with %s, want 0' % code)
    check(desktop.windows('Kestrane') == [window], 'not exactly the first window')
    check(first.process.poll() is None, 'the first viewer ended')
    check(len(host.events()) == events, 'the second viewer sent input')
    close_with_power_button(session, window, first)
    host.stop()


def no_agent(session):
    desktop = session.desktop
    root = os.path.join(session.workdir, 'empty-root')
    os.makedirs(os.path.join(root, 'Windows'))
    host = session.start_host(root=root)
    viewer = session.start_viewer(host.port, 'no-agent')
    window = session.main_window(viewer)
    time.sleep(2.0)  # several frame periods
    image = desktop.screenshot(window, session.screenshot_path('no-agent'))
    check(screen_is_black(image), 'the screen area is not empty without the agent')
    ox, oy = screen_origin(1, True)
    desktop.click(window, ox + 100, oy + 100)  # dropped silently
    check(viewer.process.poll() is None, 'the viewer ended after a click')
    close_with_power_button(session, window, viewer)
    host.stop()


def two_at_once(session):
    desktop = session.desktop
    # The handheld comes only later, so that both viewers are still
    # waiting for it when the second starts: it must end at once anyway.
    port = free_port()
    first = session.start_viewer(port, 'race-first')
    time.sleep(0.3)
    second = session.start_viewer(port, 'race-second')
    code = second.exit_code(12)
    check(code == 0, 'the viewer started 0.3 s later ended with %s, want 0 at once' % code)
    host = session.start_host(port=port)
    window = session.main_window(first)
    # The window shows its connecting notice before the session starts,
    # so the session is what is waited for.
    check(wait_for(lambda: host.sessions_started() > 0, 20, 0.3), 'the first viewer started no session')
    check(wait_for(lambda: not screen_is_black(desktop.screenshot(window)), 20, 0.3),
          'the first viewer shows no screen')
    check(desktop.windows('Kestrane') == [window], 'not exactly one viewer window')
    check(first.process.poll() is None, 'the first viewer ended')
    check(host.sessions_started() == 1, 'the host started %d sessions, want 1'
          % host.sessions_started())
    close_with_power_button(session, window, first)
    host.stop()


def notice_shown(image, scale=1, skin=True, text=True):
    """The line over the foot of the screen: its dark band, and white text."""
    ox, oy = screen_origin(scale, skin)
    band = [image.pixel(ox + x, oy + 320 * scale - 22 + y)
            for y in range(2, 20) for x in range(0, 240 * scale)]
    dark = sum(1 for p in band if p == (32, 32, 32))
    bright = sum(1 for p in band if min(p) > 200)
    return dark > len(band) // 2 and (bright > 20 or not text)


def shows_greyed(image, truth, scale):
    ox, oy = screen_origin(scale, True)
    bad = compare_screen(image, truth, (ox, oy), scale, greyed, 8)
    # The notice covers the last 22 rows of the screen area.
    return [b for b in bad if len(b) < 3 or b[0][1] * scale < 320 * scale - 24]


def reconnects(session):
    desktop = session.desktop
    host, viewer, window = viewer_showing_screen(session, 'reconnect')
    port = host.port
    time.sleep(1.0)  # the first update is in; the host's clock stands still
    truth = host.true_screen()
    kill_host(host)
    image = wait_for(lambda: (lambda i: i if notice_shown(i) else None)(
        desktop.screenshot(window)), 8, 0.3)
    check(image, 'no notice over the screen after the handheld went away')
    check(viewer.process.poll() is None, 'the viewer ended when the link died')
    desktop.screenshot(window, session.screenshot_path('handheld-lost'))
    bad = shows_greyed(image, truth, 1)
    check(not bad, 'the last screen is not shown greyed: %d points differ, first %s'
          % (len(bad), bad[:2]))
    check('handheld was lost' in viewer.output(), 'no debug line says the link was lost')
    # Still answering while the handheld is away.
    session.toolbar(window, SCALE2)
    check(session.wait_size(window, client_size(2, True)),
          'the window did not answer the scale button while the handheld was away')
    image = wait_for(lambda: (lambda i: i if notice_shown(i, 2) else None)(
        desktop.screenshot(window)), 5, 0.3)
    check(image and not shows_greyed(image, truth, 2), 'at scale 2 the greyed screen is wrong')
    session.toolbar(window, SCALE1)
    check(session.wait_size(window, client_size(1, True)), 'no scale 1 window')
    time.sleep(3.0)  # a few failed attempts against nothing

    host = session.start_host(port=port)
    check(host.port == port, 'the host came back on %d, not %d' % (host.port, port))
    truth = host.true_screen()
    result = {}

    def live_again():
        image = desktop.screenshot(window)
        result['bad'] = compare_screen(image, truth, screen_origin(1, True), 1,
                                       displayed_high, 8)
        return not result['bad'] or None

    def live_with_notice():
        image = desktop.screenshot(window)
        bad = compare_screen(image, truth, screen_origin(1, True), 1, displayed_high, 8)
        return not [b for b in bad if len(b) < 3 or b[0][1] < 296] and notice_shown(image)

    # Live again, and for its first seconds a notice says so over the foot.
    check(wait_for(live_with_notice, 20, 0.2), 'no live screen with the notice of the '
          'reconnection')
    desktop.screenshot(window, session.screenshot_path('reconnected-notice'))
    check(wait_for(live_again, 15, 0.3), 'the live screen did not come back whole: %d '
          'points differ, first %s' % (len(result.get('bad', [])), result.get('bad', [])[:2]))
    desktop.screenshot(window, session.screenshot_path('reconnected'))
    check(host.sessions_started() > 0, 'the host that came back shows no session')
    check('reconnected' in viewer.output(), 'no debug line says it reconnected')
    close_with_power_button(session, window, viewer)
    host.stop()


def stalled_handheld(session):
    desktop = session.desktop
    host, viewer, window = viewer_showing_screen(session, 'stalled')
    started = host.sessions_started()
    host.process.send_signal(signal.SIGSTOP)
    try:
        image = wait_for(lambda: (lambda i: i if notice_shown(i) else None)(
            desktop.screenshot(window)), 10, 0.3)
        check(image, 'a handheld that stopped answering was not marked lost')
    finally:
        host.process.send_signal(signal.SIGCONT)
    check(wait_for(lambda: host.sessions_started() > started, 30, 0.3),
          'no new session after the handheld answered again')
    check(wait_for(lambda: not notice_shown(desktop.screenshot(window), text=False), 15, 0.3),
          'the notice stayed after the reconnection')
    close_with_power_button(session, window, viewer)
    host.stop()


def held_across_reconnection(session):
    desktop = session.desktop
    host, viewer, window = viewer_showing_screen(session, 'held')
    port = host.port
    ox, oy = screen_origin(1, True)
    x, y = ox + 120, oy + 200
    desktop.run('xdotool', 'mousemove', '--window', str(window), str(x), str(y), 'mousedown', '1')
    desktop.run('xdotool', 'keydown', '--window', str(window), 'shift')
    check(wait_for(lambda: len(host.events()) >= 2, 5), 'the pen and Shift did not go down: %s'
          % host.events())
    kill_host(host)
    check(wait_for(lambda: notice_shown(desktop.screenshot(window)), 8, 0.3),
          'the viewer did not notice the handheld was lost')
    host = new_host_with_session(session, port)
    time.sleep(1.0)  # the new session is live
    desktop.run('xdotool', 'keyup', '--window', str(window), 'shift')
    desktop.run('xdotool', 'mouseup', '1')
    time.sleep(1.0)
    check(not host.events(), 'the new session got releases it never saw pressed: %s'
          % host.events())
    desktop.click(window, x, y)  # input of the new session goes through as ever
    check(wait_for(lambda: len(host.events()) >= 2, 5), 'a tap after the reconnection gave %s'
          % host.events())
    close_with_power_button(session, window, viewer)
    host.stop()


def paste_across_reconnection(session):
    desktop = session.desktop
    host, viewer, window = viewer_showing_screen(session, 'paste-lost')
    port = host.port
    set_clipboard(session, 'Ab' * 300)  # some 18 s of typing
    desktop.key(window, 'alt+v')
    check(wait_for(lambda: len(host.events()) >= 10, 5), 'the paste did not begin: %s'
          % host.events())
    kill_host(host)
    host = new_host_with_session(session, port)
    time.sleep(2.0)  # what a paste still running would type by now
    check(not host.events(), 'the paste went on in the new session: %s' % host.events()[:4])
    close_with_power_button(session, window, viewer)
    host.stop()


def close_while_connecting(session):
    desktop = session.desktop
    viewer = session.start_viewer(None, 'close-connecting')
    window = session.main_window(viewer, timeout=20)
    time.sleep(1.0)
    desktop.click(window, *POWER_CENTRE)
    code = viewer.exit_code(8)
    check(code == 0, 'closed while connecting, the viewer ended with %s, want 0 at once'
          % code)
    check(not desktop.windows(FATAL_TITLE), 'a fatal message came after the close')


def no_host(session):
    desktop = session.desktop
    viewer = session.start_viewer(None, 'no-host')
    started = time.monotonic()
    window = session.main_window(viewer, timeout=20)
    appeared = time.monotonic() - started
    check(appeared < 10.0, 'the window took %.1f s to appear' % appeared)
    image = wait_for(lambda: (lambda i: i if notice_shown(i) else None)(
        desktop.screenshot(window)), 5, 0.3)
    check(image, 'the window does not say that it is connecting')
    desktop.screenshot(window, session.screenshot_path('connecting'))
    session.toolbar(window, SCALE2)  # answers while it waits
    check(session.wait_size(window, client_size(2, True)),
          'the window did not answer while connecting')

    def box():
        if desktop.windows(FATAL_TITLE):
            return desktop.windows(FATAL_TITLE)[0]
        check(viewer.process.poll() is None, 'the viewer ended without the message')
        return None

    found = wait_for(box, 40, 0.3)
    waited = time.monotonic() - started
    check(found, 'no fatal message within 40 s')
    check(13.0 <= waited <= 30.0, 'the fatal message came after %.1f s, want about 15' % waited)
    desktop.screenshot(found, session.screenshot_path('fatal-message'))
    check(not desktop.windows('Kestrane'), 'the main window stayed beside the fatal message')
    desktop.key(found, 'Return')
    code = viewer.exit_code(15)
    check(code == 1, 'after the fatal message the exit code is %s, want 1' % code)
    check('did not come up within 15000 ms' in viewer.output(),
          'the reason is not in the debug output: %r' % viewer.output()[-300:])


# The checks in the order they run, each on a host and viewers of its own.
CHECKS = [
    ('a second start leaves the first window and exits 0', second_instance),
    ('with the host but no agent library the window opens empty and closes with 0', no_agent),
    ('of two viewers started 0.3 s apart only the first runs', two_at_once),
    ('a lost handheld shows greyed with a notice, and the viewer reconnects by itself',
     reconnects),
    ('a handheld that stops answering counts as lost and is reconnected', stalled_handheld),
    ('pen and keys held when the handheld was lost are not released on the next one',
     held_across_reconnection),
    ('a paste cut by a lost handheld is not typed on into the next one',
     paste_across_reconnection),
    ('closed while it connects the viewer ends at once with 0', close_while_connecting),
    ('without a handheld the window says it is connecting, then the fatal message '
     'after about 15 s, exit 1', no_host),
]


def run(session, report):
    for title, step in CHECKS:
        report(title, lambda step=step: step(session))
