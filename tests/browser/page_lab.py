"""A lab of two handhelds behind one gateway: the overview at / shows each
with a thumbnail of its screen, its link and who is in control, and follows
changes; each handheld's own page at /h/NAME/ reaches that handheld alone;
one handheld lost leaves the other shown and working."""

import base64

from browser_harness import PEN_DOWN, PEN_UP, check, expect_canvas, shown_high, wait_for
from checks_input import new_events
from harness import case_layout
from page_input import pens, picture_point

_APP1 = case_layout.hot_spot('app1')
CALENDAR_BUTTON = (_APP1[0] + 11, _APP1[1] + 11)   # the first application button, in skin pixels


def card(page, name):
    """{link, text, width, loaded} of the overview's card for `name`, or None."""
    return page.js("""
        const item = document.querySelector('.handheld[data-name="' + arguments[0] + '"]');
        if (!item) return null;
        const img = item.querySelector('img');
        return {link: item.dataset.link, text: item.innerText,
                width: img.naturalWidth, loaded: img.complete && img.naturalWidth > 0,
                href: item.querySelector('a').getAttribute('href')};""", name)


def thumbnail_pixels(page, name):
    """The RGB bytes of a card's picture at its natural size (240 x 320)."""
    data = page.js("""
        const img = document.querySelector('.handheld[data-name="' + arguments[0] + '"] img');
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
        return btoa(s);""", name)
    return base64.b64decode(data)


def shows_truth(page, name, host):
    want = b''.join(bytes(shown_high(v)) for v in host.true_screen())
    return thumbnail_pixels(page, name) == want


def run(session, report):
    hosts, gateway = session.start_lab(['alpha', 'beta'])
    overview = session.open_page(gateway.url('/'), connected=False)

    def lists_both():
        for name, host in hosts.items():
            check(wait_for(lambda: (card(overview, name) or {}).get('loaded'), 10),
                  '%s: no thumbnail: %s' % (name, card(overview, name)))
            got = card(overview, name)
            check(got['link'] == 'up' and 'Connected' in got['text'], '%s: %s' % (name, got))
            check('nobody in control' in got['text'], '%s: %s' % (name, got['text']))
            check(got['href'] == 'h/%s/' % name, 'link %r' % got['href'])
            check(wait_for(lambda: shows_truth(overview, name, host), 5),
                  '%s: the thumbnail is not its screen' % name)

    report('the overview lists each handheld with its screen, link and control', lists_both)

    alpha_page = session.open_page(gateway.url('/h/alpha/'))

    def own_page():
        check(alpha_page.wait_state(lambda link, role: link == 'Connected' and role == 'In control'),
              'alpha page: %s / %s' % (alpha_page.text('link'), alpha_page.text('role')))
        expect_canvas(alpha_page, hosts['alpha'], shown_high, 1)
        before = {name: len(host.events()) for name, host in hosts.items()}
        alpha_page.tap(*picture_point(10, 20, 1, True))
        got = pens(new_events(hosts['alpha'], before['alpha'], 2))
        check(got == [(PEN_DOWN, 10, 20), (PEN_UP, 10, 20)], 'alpha got %s' % got)
        check(len(hosts['beta'].events()) == before['beta'], 'the tap reached beta too')
        check(wait_for(lambda: 'viewer 1 in control' in card(overview, 'alpha')['text'], 5),
              'overview: %s' % card(overview, 'alpha')['text'])
        check('nobody in control' in card(overview, 'beta')['text'],
              'beta: %s' % card(overview, 'beta')['text'])

    report("a handheld's own page at /h/NAME/ shows and works that handheld alone", own_page)

    def follows_changes():
        before = hosts['alpha'].true_screen()
        alpha_page.tap(*CALENDAR_BUTTON)
        check(wait_for(lambda: hosts['alpha'].true_screen() != before, 5), 'the button changed nothing')
        check(wait_for(lambda: shows_truth(overview, 'alpha', hosts['alpha']), 6),
              'the thumbnail did not follow the change')

    report('the thumbnail follows the handheld\'s screen', follows_changes)

    def one_lost():
        hosts['beta'].stop()
        check(wait_for(lambda: card(overview, 'beta')['link'] != 'up', 10),
              'beta still shown up: %s' % card(overview, 'beta'))
        check(card(overview, 'alpha')['link'] == 'up', 'alpha: %s' % card(overview, 'alpha'))
        before = len(hosts['alpha'].events())
        alpha_page.tap(*picture_point(30, 40, 1, True))
        got = pens(new_events(hosts['alpha'], before, 2))
        check(got == [(PEN_DOWN, 30, 40), (PEN_UP, 30, 40)], 'alpha after beta went: %s' % got)
        check('of 2 connected' in overview.text('summary'), overview.text('summary'))

    report('one handheld lost: the overview says so and the other keeps working', one_lost)

    def card_opens_the_page():
        overview.driver.find_element('css selector', '.handheld[data-name="alpha"] a').click()
        check(wait_for(lambda: overview.driver.current_url.endswith('/h/alpha/'), 5),
              'went to %s' % overview.driver.current_url)
        check(wait_for(lambda: (overview.shown() or {}).get('updates', 0) > 0, 10),
              'the page opened from the overview drew nothing')

    report("a card opens that handheld's page", card_opens_the_page)
