"""A gateway with a token: the page and its files are refused without it,
and work when the page's address carries it, at / and under a path prefix."""

import struct

from browser_harness import check, expect_canvas, http_get, shown_high, wait_for
from prefix_proxy import PrefixProxy

TOKEN = 'page-test-7d1c0f'


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host, token=TOKEN)

    def refused():
        page = session.open_page(gateway.base + '/', connected=False)
        body = page.driver.find_element('tag name', 'body').text
        check('token' in body.lower(), 'page without the token shows %r' % body[:200])
        check(not page.driver.find_elements('id', 'picture'), 'the viewer loaded without the token')
        for path in ('/', '/main.js', '/api/layout', '/ws'):
            code = http_get(gateway.base + path)[0]
            check(code == 401, '%s without the token: HTTP %s' % (path, code))

    report('without the token the page is refused with 401', refused)

    def with_token(url, proxy=None):
        page = session.open_page(url)
        check(page.wait_state(lambda link, role: link == 'Connected'), 'no link with the token')
        expect_canvas(page, host, shown_high, 1)
        def loaded():
            return page.js('return [...document.querySelectorAll("#pieces img")]'
                           '.map(i => i.complete && i.naturalWidth > 0)')
        check(wait_for(lambda: loaded() and all(loaded()), 5),
              'skin pieces with the token: %s' % loaded())
        page.click('screenshot')
        got = page.downloaded()
        check(got and got[0].startswith('kestrane-') and got[0].endswith('.png'),
              'screenshot download: %s' % (got[0] if got else None))
        body = got[1]
        check(body[:8] == b'\x89PNG\r\n\x1a\n' and struct.unpack('>II', body[16:24]) == (240, 320),
              'the screenshot is not a 240 x 320 PNG')
        errors = [e['message'] for e in page.driver.get_log('browser') if e['level'] == 'SEVERE']
        check(not errors, 'the page logged errors (a file refused?): %s' % errors[:3])
        if proxy is not None:
            check(not proxy.outside, 'the page asked outside its own path: %s' % proxy.outside)
            check('/ws?token=' + TOKEN in proxy.inside, 'no WebSocket under the prefix')

    report('with ?token= the page, its files, the skin, the live screen and the screenshot load',
           lambda: with_token(gateway.url('/')))
    proxy = PrefixProxy(gateway.port)
    try:
        report('served under /h/NAME/, every address the page uses stays under it',
               lambda: with_token(proxy.url('?token=' + TOKEN), proxy))
    finally:
        proxy.close()
