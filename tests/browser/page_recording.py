"""Recording from the page: Record and Stop make a .rec file of what was sent,
it shows up in the page's list, chosen, and Play sends it to the handheld
again with its timing; Stop ends a playback part way."""

import os
import subprocess
import time

from browser_harness import PEN_DOWN, PEN_UP, check, wait_for
from checks_input import new_events, parse
from page_input import pens, picture_point


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())
    first = [(PEN_DOWN, 10, 20), (PEN_UP, 10, 20)]
    second = [(PEN_DOWN, 30, 40), (PEN_UP, 30, 40)]
    gap = 2.0   # seconds between the two recorded taps

    def tap(x, y, want):
        before = len(host.events())
        page.tap(*picture_point(x, y, 1, True))
        check(pens(new_events(host, before, 2)) == want, 'the tap at %d,%d did not arrive' % (x, y))

    def record():
        page.click('record')
        check(wait_for(lambda: gateway.status()['recording'], 5), 'the recording did not start')
        check(page.wait_state(lambda link, role: page.text('activity') == 'Recording'),
              'the page does not show the recording')
        tap(10, 20, first)
        time.sleep(gap)
        tap(30, 40, second)
        page.click('record')
        check(wait_for(lambda: not gateway.status()['recording'], 5), 'the recording did not stop')
        chosen = wait_for(lambda: page.js('return document.getElementById("recordings").value'), 5)
        check(chosen and chosen.endswith('.rec'), 'the page chose %r' % chosen)
        path = os.path.join(gateway.recordings, chosen)
        size = os.path.getsize(path) if os.path.exists(path) else None
        check(size == 4 * 16, '%s: %s bytes, want 4 records' % (chosen, size))

    report('Record and Stop save what was sent; the page lists and chooses the file', record)

    def play():
        before = len(host.events())
        started = time.monotonic()
        page.click('play')
        check(pens(new_events(host, before, 4, timeout=gap + 5)) == first + second,
              'playback did not send both taps again')
        check(time.monotonic() - started >= gap, 'playback did not keep the recorded gap')
        check(wait_for(lambda: not gateway.status()['playing'], 5), 'playback did not end')

    report('Play sends the chosen recording to the handheld with its timing', play)

    def stop_playback():
        before = len(host.events())
        page.click('play')
        check(pens(new_events(host, before, 2)) == first, 'playback did not start')
        check(page.driver.find_element('id', 'play').text == 'Stop', 'no Stop while playing')
        page.click('play')
        check(wait_for(lambda: not gateway.status()['playing'], 5), 'Stop did not end playback')
        time.sleep(gap + 0.5)
        check(pens(parse(host.events()[before:])) == first, 'the stopped playback went on')

    report('Stop ends a playback part way', stop_playback)

    def cli_recording():
        # kestrane-cli --record, through this gateway, into its recordings
        # folder: the page lists the file and plays what the CLI sent.
        before = len(host.events())
        path = os.path.join(gateway.recordings, 'from-cli.rec')
        result = subprocess.run([session.paths.cli, '--via', gateway.base, '--record', path,
                                 'down', '50', '60', 'move', '70', '90', 'up'],
                                capture_output=True, text=True, timeout=20)
        check(result.returncode == 0, 'kestrane-cli --record: %s' % result.stderr.strip())
        by_cli = pens(new_events(host, before, 3))
        page.js('document.getElementById("recordings").focus()')   # the list is read again
        check(wait_for(lambda: page.js('return [...document.getElementById("recordings").options]'
                                       '.some((o) => o.value === "from-cli.rec")'), 5),
              'the page does not list from-cli.rec')
        page.js('const s = document.getElementById("recordings"); s.value = "from-cli.rec";'
                's.dispatchEvent(new Event("change"))')
        before = len(host.events())
        page.click('play')
        played = pens(new_events(host, before, len(by_cli)))
        check(played == by_cli, 'the page played %s, kestrane-cli sent %s' % (played, by_cli))

    report('a recording kestrane-cli made with --record plays from the page', cli_recording)
