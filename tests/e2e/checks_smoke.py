"""A short walk through the viewer, for builds that the other groups do not
cover (the i686 one under a 32-bit Wine): it starts and shows the handheld's
screen, a tap reaches the handheld at its point, the power button quits."""

from checks_display import expect_screen
from checks_input import PEN_DOWN, PEN_UP, expect_pens, new_events, screen_point
from checks_lifecycle import POWER_CENTRE
from harness import check, wait_for


def run(session, report):
    host = session.start_host()
    viewer = session.start_viewer(host.port)
    window = session.main_window(viewer)
    wait_for(lambda: any(host.true_screen()), 5)

    report('the window shows the handheld\'s screen',
           lambda: expect_screen(session, host, window, 1, True, 'high', 'smoke-screen', 15))

    def tap():
        before = len(host.events())
        session.desktop.click(window, *screen_point(120, 150))
        expect_pens(new_events(host, before, 2), [(PEN_DOWN, 120, 150), (PEN_UP, 120, 150)])
        check(viewer.process.poll() is None, 'the viewer ended after a tap')

    report('a tap reaches the handheld at its point', tap)

    def quit_by_power():
        session.desktop.click(window, *POWER_CENTRE)
        code = viewer.exit_code(15)
        check(code == 0, 'the power button gave exit code %s, want 0' % code)

    report('the power button closes the viewer with 0', quit_by_power)
