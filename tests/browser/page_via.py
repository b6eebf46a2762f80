"""The CLI through the gateway (`--via`, or KESTRANE_VIA) while a page
watches: its input reaches the handheld and the page keeps showing the live
screen."""

import os
import re
import subprocess

from browser_harness import KEY_UP, PEN_DOWN, PEN_UP, Skip, check, expect_canvas, shown_high
from checks_input import new_events
from page_input import keys_of, pens

NOT_BUILT = 'not available in this build'


def cli_help(cli, *args):
    result = subprocess.run([cli] + list(args) + ['--help'], capture_output=True, text=True)
    return result.stdout + result.stderr


def run(session, report):
    cli = session.paths.cli
    if not re.search(r'^\s*--via\b', cli_help(cli) + cli_help(cli, 'tap'), re.MULTILINE):
        raise Skip('this kestrane-cli has no --via yet')
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())

    def cli_run(args, env=None):
        result = subprocess.run([cli] + args, capture_output=True, text=True, timeout=20,
                                env=dict(os.environ, **(env or {})))
        if NOT_BUILT in result.stderr:
            raise Skip('kestrane-cli says --via is %s' % NOT_BUILT)
        check(result.returncode == 0, '%s: %s %s' % (' '.join(args), result.returncode,
                                                   result.stderr.strip()))

    def tap_via():
        before = len(host.events())
        cli_run(['tap', '--via', gateway.base, '30', '40'])
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 30, 40), (PEN_UP, 30, 40)], 'tap --via gave %s' % got)
        expect_canvas(page, host, shown_high, 1)

    report('kestrane-cli tap --via reaches the handheld while the page watches', tap_via)

    def key_from_environment():
        before = len(host.events())
        cli_run(['key', '0x41'], env={'KESTRANE_VIA': gateway.base})
        got = keys_of(new_events(host, before, 2))
        check(got == [(0x41, 0), (0x41, KEY_UP)], 'key with KESTRANE_VIA gave %s' % got)
        check(page.text('link') == 'Connected', 'the page says %r' % page.text('link'))

    report('KESTRANE_VIA sends a key through the gateway too', key_from_environment)
