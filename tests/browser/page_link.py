"""The link as the page shows it: the handheld lost and back, the gateway
gone and back; the page keeps the last screen meanwhile and comes back by
itself to the live one."""

from browser_harness import check, expect_canvas, shown_high

LOST = ('Handheld lost', 'Connecting to the handheld')


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())

    def still_showing():
        _, _, rgba = page.canvas_pixels()
        return any(rgba[i] for i in range(0, len(rgba), 4 * 97))

    def handheld_lost():
        port = host.port
        host.stop()
        check(page.wait_state(lambda link, role: link in LOST, 15),
              'with the handheld gone the page says %r' % page.text('link'))
        check(still_showing(), 'the page dropped the last screen')
        back = session.start_host(port=port)
        check(page.wait_state(lambda link, role: link == 'Connected', 20),
              'the page did not see the handheld come back: %r' % page.text('link'))
        expect_canvas(page, back, shown_high, 1, timeout=10)
        return back

    live = []
    report('the handheld lost and back: the page says so and shows its screen again',
           lambda: live.append(handheld_lost()))

    def gateway_gone():
        gateway.stop()
        check(page.wait_state(lambda link, role: link == 'Reconnecting to the gateway', 10),
              'with the gateway gone the page says %r' % page.text('link'))
        check(still_showing(), 'the page dropped the last screen')
        session.start_gateway(live[0] if live else host, port=gateway.port)
        check(page.wait_state(lambda link, role: link == 'Connected' and role == 'In control', 15),
              'the page did not reconnect: %r / %r' % (page.text('link'), page.text('role')))
        expect_canvas(page, live[0] if live else host, shown_high, 1, timeout=10)

    report('the gateway gone and back: the page reconnects by itself', gateway_gone)
