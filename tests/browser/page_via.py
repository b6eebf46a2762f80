"""The CLI through the gateway (`--via`) while a page watches: its tap reaches
the handheld and the page keeps showing the live screen."""

import subprocess

from browser_harness import PEN_DOWN, PEN_UP, Skip, check, expect_canvas, shown_high
from checks_input import new_events
from page_input import pens


def run(session, report):
    usage = subprocess.run([session.paths.cli, 'tap', '--help'], capture_output=True, text=True)
    if '--via' not in usage.stdout + usage.stderr:
        raise Skip('this kestrane-cli has no --via yet')
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())

    def tap_via():
        before = len(host.events())
        result = subprocess.run([session.paths.cli, 'tap', '--via', gateway.base, '30', '40'],
                                capture_output=True, text=True, timeout=20)
        check(result.returncode == 0, 'tap --via: %s %s' % (result.returncode, result.stderr))
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 30, 40), (PEN_UP, 30, 40)], 'tap --via gave %s' % got)
        expect_canvas(page, host, shown_high, 1)

    report('kestrane-cli tap --via reaches the handheld while the page watches', tap_via)
