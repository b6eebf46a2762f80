"""Recording from the page: Record and Stop make a .rec file of what was sent,
it shows up in the page's list, chosen, and Play sends it to the handheld
again with its timing."""

import os

from browser_harness import PEN_DOWN, PEN_UP, check, wait_for
from checks_input import new_events
from page_input import pens, picture_point


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())
    tap = [(PEN_DOWN, 10, 20), (PEN_UP, 10, 20)]

    def record():
        page.click('record')
        check(wait_for(lambda: gateway.status()['recording'], 5), 'the recording did not start')
        check(page.wait_state(lambda link, role: page.text('activity') == 'Recording'),
              'the page does not show the recording')
        before = len(host.events())
        page.tap(*picture_point(10, 20, 1, True))
        check(pens(new_events(host, before, 2)) == tap, 'the tap did not arrive while recording')
        page.click('record')
        check(wait_for(lambda: not gateway.status()['recording'], 5), 'the recording did not stop')
        chosen = wait_for(lambda: page.js('return document.getElementById("recordings").value'), 5)
        check(chosen and chosen.endswith('.rec'), 'the page chose %r' % chosen)
        path = os.path.join(gateway.recordings, chosen)
        check(os.path.exists(path) and os.path.getsize(path) == 2 * 16,
              '%s: %s bytes, want 2 records' % (chosen, os.path.getsize(path)
                                               if os.path.exists(path) else 'no file'))

    report('Record and Stop save what was sent; the page lists and chooses the file', record)

    def play():
        before = len(host.events())
        page.click('play')
        check(pens(new_events(host, before, 2)) == tap, 'playback did not send the tap again')
        check(wait_for(lambda: not gateway.status()['playing'], 5), 'playback did not end')

    report('Play sends the chosen recording to the handheld', play)
