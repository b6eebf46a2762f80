"""Recording from the page: Record and Stop make a .rec file of what was sent,
it shows up in the page's list, chosen, and Play sends it to the handheld
again with its timing; Stop ends a playback part way. Record video films
the screen into an MP4 that the page downloads."""

import os
import subprocess
import time
import urllib.error
import urllib.request

from browser_harness import PEN_DOWN, PEN_UP, check, http_get, wait_for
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

    def record_video():
        page.click('video')
        check(page.wait_state(lambda link, role: page.text('video') == 'Stop video'),
              'the page does not show the video running')
        time.sleep(1.2)  # a still screen: one picture, held
        page.click('video')
        got = page.downloaded()
        check(got is not None, 'no video was downloaded')
        name, data = got
        check(name.startswith('gateway-') and name.endswith('.mp4'), 'downloaded %r' % name)
        check(data[4:8] == b'ftyp' and b'avc1' in data[:4096], '%s is no H.264 MP4' % name)
        check(os.path.exists(os.path.join(gateway.recordings, name)), 'not in the recordings folder')
        check(page.text('video') == 'Record video', 'the button did not return')

    report('Record video films the screen; Stop video downloads the MP4', record_video)

    def video_requests_guarded():
        def post(path, headers):
            request = urllib.request.Request(gateway.url(path), data=b'', method='POST',
                                             headers=headers)
            try:
                with urllib.request.urlopen(request, timeout=5) as response:
                    return response.status
            except urllib.error.HTTPError as error:
                return error.code
        own = gateway.url('/').rstrip('/')
        cases = [
            ('/api/video/start', {}, 403),                                       # no page header
            ('/api/video/start', {'X-Kestrane-Client': 'page',
                                  'Origin': 'http://evil.example'}, 403),         # another site
            ('/api/video/start', {'X-Kestrane-Client': 'page',
                                  'Sec-Fetch-Site': 'cross-site'}, 403),
            ('/api/video/stop', {'X-Kestrane-Client': 'page', 'Origin': own}, 409),  # none runs
        ]
        for path, headers, want in cases:
            got = post(path, headers)
            check(got == want, 'POST %s with %r: %s, want %s' % (path, headers, got, want))
        status, _, _ = http_get(gateway.url('/api/video/start'))
        check(status == 405, 'GET /api/video/start: %s, want 405' % status)
        for bad in ('../x.mp4', '.hidden.mp4', 'a.rec', 'a%2Fb.mp4'):
            status, _, _ = http_get(gateway.url('/api/videos/' + bad))
            check(status == 404, 'GET /api/videos/%s: %s, want 404' % (bad, status))

    report('Record video is refused from other sites, never starts on GET, serves only its films',
           video_requests_guarded)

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
