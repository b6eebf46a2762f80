"""Start-up and shutdown: one instance only, the fatal message without a
handheld, and a handheld without the agent library."""

import os
import time

from harness import (SCALE2, TOOLBAR_HEIGHT, check, compare_screen, displayed_high, screen_origin,
                     wait_for)

FATAL_TITLE = 'Fatal Error'
POWER_CENTRE = (268, TOOLBAR_HEIGHT + 22)


def screen_is_black(image, scale=1, skin=True):
    ox, oy = screen_origin(scale, skin)
    return all(image.pixel(ox + x, oy + y) == (0, 0, 0)
               for y in range(0, 320 * scale, 7) for x in range(0, 240 * scale, 7))


def run(session, report):
    desktop = session.desktop

    def second_instance():
        host = session.start_host()
        first = session.start_viewer(host.port, 'first')
        window = session.main_window(first)
        wait_for(lambda: not screen_is_black(desktop.screenshot(window)), 10, 0.3)
        events = len(host.events())
        second = session.start_viewer(host.port, 'second')
        code = second.exit_code(30)
        check(code == 0, 'the second viewer ended with %s, want 0' % code)
        check(desktop.windows('Kestrane') == [window], 'not exactly the first window')
        check(first.process.poll() is None, 'the first viewer ended')
        check(len(host.events()) == events, 'the second viewer sent input')
        desktop.click(window, *POWER_CENTRE)
        code = first.exit_code(15)
        check(code == 0, 'the first viewer ended with %s after the power button' % code)
        host.stop()

    report('a second start leaves the first window and exits 0', second_instance)

    def no_agent():
        root = os.path.join(session.workdir, 'empty-root')
        os.makedirs(os.path.join(root, 'Windows'))
        host = session.start_host(root=root)
        viewer = session.start_viewer(host.port, 'no-agent')
        window = session.main_window(viewer)
        time.sleep(2.0)  # several frame periods
        image = desktop.screenshot(window, session.screenshot_path('no-agent'))
        check(screen_is_black(image), 'the screen area is not empty without the agent')
        desktop.click(window, 53 + 100, TOOLBAR_HEIGHT + 70 + 100)  # dropped silently
        check(viewer.process.poll() is None, 'the viewer ended after a click')
        desktop.click(window, *POWER_CENTRE)
        code = viewer.exit_code(15)
        check(code == 0, 'closing it gave exit code %s, want 0' % code)
        host.stop()

    report('with the host but no agent library the window opens empty and closes with 0',
           no_agent)

    def link_dies():
        host = session.start_host()
        viewer = session.start_viewer(host.port, 'link-dies')
        window = session.main_window(viewer)
        wait_for(lambda: not screen_is_black(desktop.screenshot(window)), 10, 0.3)
        time.sleep(1.0)  # the first update is in; the host's clock stands still
        truth = host.true_screen()
        host.process.kill()
        host.stop()
        time.sleep(1.5)  # several frame requests on the dead link
        check(viewer.process.poll() is None, 'the viewer ended when the link died')
        bad = compare_screen(desktop.screenshot(window), truth, screen_origin(1, True), 1,
                             displayed_high, 8)
        check(not bad, 'after the link died %d points differ from the last screen' % len(bad))
        # Still answering: the scale button resizes the window and the last
        # screen is painted again at the new size.
        session.toolbar(window, SCALE2)
        check(wait_for(lambda: desktop.geometry(window)[0] == 680, 5, 0.2),
              'the window did not answer the scale button after the link died')
        image = desktop.screenshot(window, session.screenshot_path('link-died'))
        bad = compare_screen(image, truth, screen_origin(2, True), 2, displayed_high, 8)
        check(not bad, 'at scale 2 %d points differ from the last screen' % len(bad))
        desktop.click(window, POWER_CENTRE[0] * 2, TOOLBAR_HEIGHT + 22 * 2)
        code = viewer.exit_code(15)
        check(code == 0, 'closing it after the link died gave exit code %s, want 0' % code)

    report('when the link dies the window stays responsive, shows the last screen, exits 0',
           link_dies)

    def no_host():
        viewer = session.start_viewer(None, 'no-host')
        started = time.monotonic()

        def box():
            if desktop.windows(FATAL_TITLE):
                return desktop.windows(FATAL_TITLE)[0]
            check(not desktop.windows('Kestrane'), 'a main window was shown')
            check(viewer.process.poll() is None, 'the viewer ended without the message')
            return None

        found = wait_for(box, 40, 0.3)
        waited = time.monotonic() - started
        check(found, 'no fatal message within 40 s')
        check(13.0 <= waited <= 30.0, 'the fatal message came after %.1f s, want about 15' % waited)
        desktop.screenshot(found, session.screenshot_path('fatal-message'))
        check(not desktop.windows('Kestrane'), 'a main window was shown')
        desktop.key(found, 'Return')
        code = viewer.exit_code(15)
        check(code == 1, 'after the fatal message the exit code is %s, want 1' % code)

    report('without a handheld the fatal message comes after about 15 s, no window, exit 1',
           no_host)
