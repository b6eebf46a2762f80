"""What the page shows: the handheld's true screen on the canvas, pixel for
pixel, in 16-bit and 16-colour mode, at scale 1 and 2 (crisp 2 x 2 blocks),
inside the case drawn from the gateway's skin pieces, or bare."""

import json

from browser_harness import check, expect_canvas, http_get, shown_high, shown_low, wait_for
from harness import CASE_SCREEN_X, CASE_SCREEN_Y


# Counts document.write and writeln calls on the document, where no window key shows them.
COUNT_DOCUMENT_WRITES = """
for (const name of ['write', 'writeln']) {
  const original = Document.prototype[name];
  Document.prototype[name] = function (...args) {
    Object.defineProperty(this, 'writesSeen', { value: (this.writesSeen || 0) + 1,
                                                configurable: true });
    return original.apply(this, args);
  };
}"""


def picture_geometry(page):
    """The picture's size and the canvas's place in it, in CSS pixels."""
    return page.js("""
        const p = document.getElementById('picture').getBoundingClientRect();
        const c = document.getElementById('screen').getBoundingClientRect();
        return [p.width, p.height, c.left - p.left, c.top - p.top, c.width, c.height];""")


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())
    layout = json.loads(http_get(gateway.url('/api/layout'))[2])
    skin = layout['skin']

    def case_pieces():
        want = [[True, p['w'], p['h']] for p in skin['pieces']]

        def pieces():
            return page.js("""return [...document.querySelectorAll('#pieces img')].map(
                i => [i.complete, i.naturalWidth, i.naturalHeight])""")
        check(wait_for(lambda: pieces() == want, 5), 'skin pieces %s, want %s' % (pieces(), want))
        geometry = picture_geometry(page)
        check(geometry == [skin['width'], skin['height'], CASE_SCREEN_X, CASE_SCREEN_Y, 240, 320],
              'picture with the case: %s' % geometry)

    report('the case is drawn from the four skin pieces, the screen in its opening', case_pieces)

    report('16-bit: the canvas shows the handheld\'s screen exactly (scale 1)',
           lambda: expect_canvas(page, host, shown_high, 1))

    def scale_2():
        page.click('scale2')
        check(picture_geometry(page) == [skin['width'] * 2, skin['height'] * 2, 106, 140, 480, 640],
              'picture at scale 2: %s' % picture_geometry(page))
        expect_canvas(page, host, shown_high, 2)

    report('scale 2: every handheld pixel is a crisp 2 x 2 block', scale_2)

    def low_colour():
        page.click('low')
        check(wait_for(lambda: gateway.status()['mode'] == 'low', 5), 'the session stayed in high')
        expect_canvas(page, host, shown_low, 2)
        page.click('high')
        check(wait_for(lambda: gateway.status()['mode'] == 'high', 5), 'the session stayed in low')
        expect_canvas(page, host, shown_high, 2)

    report('16-colour and back: the canvas shows the palette colours, then 16-bit again',
           low_colour)

    def without_case():
        page.click('skin')
        check(picture_geometry(page) == [480, 640, 0, 0, 480, 640],
              'picture without the case: %s' % picture_geometry(page))
        expect_canvas(page, host, shown_high, 2)
        page.click('scale1')
        page.click('skin')
        check(picture_geometry(page)[2:] == [CASE_SCREEN_X, CASE_SCREEN_Y, 240, 320],
              'the case did not come back')

    report('without the case the screen is the whole picture', without_case)

    def refresh():
        since = page.js('return performance.timeOrigin + performance.now()')
        page.click('refresh')

        def whole_screen():
            return [u for u in page.shown()['recent']
                    if u['at'] > since and (u['w'], u['h']) == (240, 320)]
        check(wait_for(whole_screen, 5), 'no whole-screen update after Refresh')
        expect_canvas(page, host, shown_high, 1)

    report('Refresh brings the whole screen again', refresh)

    def no_errors():
        errors = [e['message'] for e in page.driver.get_log('browser') if e['level'] == 'SEVERE']
        check(not errors, 'the page logged errors: %s' % errors[:3])

    report('the page logged no errors on the way', no_errors)

    def own_globals():
        probe = session.open_page(gateway.url('/blank'), connected=False)  # the gateway's 404
        # WebDriver's own helpers leave a name or two behind once a script has run.
        probe.js('return 0')
        blank = set(probe.js('return Object.keys(window)'))
        probe.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                     {'source': COUNT_DOCUMENT_WRITES})
        probe.open(gateway.url())
        own = sorted(set(probe.js('return Object.keys(window)')) - blank)
        check(not own, 'the page defines globals of its own: %s' % own)
        writes = probe.js('return document.writesSeen || 0')
        check(writes == 0, 'the page called document.write %d times' % writes)

    report('the page defines no globals and writes nothing into its document', own_globals)
