"""Pages of other sites in the same browser try to drive the handheld through
the gateway: no-cors POSTs of packets and mode changes, a CORS request with
the CLI's header, a form, an image asking for the 16-colour screen, and a
WebSocket. The handheld's event log stays empty, the mode and the recording
are untouched, and the gateway's own page goes on working."""

import http.server
import threading
import time

from browser_harness import (PEN_DOWN, PEN_UP, check, expect_canvas, free_port, shown_high,
                             wait_for)
from checks_input import new_events
from page_input import pens

ATTACK = """<!doctype html><meta charset="utf-8"><title>another site</title>
<iframe name="sink" style="display:none"></iframe>
<form id="form" method="POST" action="%(gateway)s/api/packet" enctype="text/plain" target="sink">
<input name="x" value="y"></form>
<script>
'use strict';
const GATEWAY = '%(gateway)s';
const tap = new Uint8Array([4, 1, 0, 0, 0, 100, 0, 200, 0]);   // pen down at (100, 200)
const results = {};
function note(name, promise) {
  return promise.then((r) => { results[name] = 'answered ' + (r && r.type); },
                      (e) => { results[name] = 'failed ' + e; });
}
const tries = [
  note('no-cors packet', fetch(GATEWAY + '/api/packet', {method: 'POST', mode: 'no-cors', body: tap})),
  note('no-cors packet as text', fetch(GATEWAY + '/api/packet',
       {method: 'POST', mode: 'no-cors', body: 'abcdefghi', headers: {'Content-Type': 'text/plain'}})),
  note('cors packet with the CLI header', fetch(GATEWAY + '/api/packet',
       {method: 'POST', body: tap, headers: {'X-Kestrane-Client': 'page'}})),
  note('no-cors mode change', fetch(GATEWAY + '/api/mode', {method: 'POST', mode: 'no-cors', body: 'low'})),
  note('no-cors screen in 16 colours', fetch(GATEWAY + '/api/screen?mode=low', {mode: 'no-cors'})),
  new Promise((done) => {
    const image = new Image();
    image.onload = image.onerror = () => { results['image'] = 'done'; done(); };
    image.src = GATEWAY + '/api/screen?mode=low';
  }),
  new Promise((done) => {
    const ws = new WebSocket(GATEWAY.replace('http', 'ws') + '/ws');
    ws.onopen = () => {
      for (const m of [{type: 'control'}, {type: 'pen', action: 'down', x: 100, y: 200, flags: 1},
                       {type: 'key', action: 'down', vk: 0x41, data: 1}, {type: 'mode', mode: 'low'},
                       {type: 'record', action: 'start'}]) ws.send(JSON.stringify(m));
      results['websocket'] = 'open';
      setTimeout(done, 500);
    };
    ws.onerror = () => { results['websocket'] = 'refused'; done(); };
  }),
];
document.getElementById('form').submit();
Promise.all(tries).then(() => setTimeout(() => { window.attackDone = results; }, 500));
</script>"""


class AttackServer:
    """The other site: a plain HTTP server on a free loopback port."""

    def __init__(self, gateway_base):
        page = (ATTACK % {'gateway': gateway_base}).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header('Content-Type', 'text/html; charset=utf-8')
                self.send_header('Content-Length', str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.port = free_port()
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', self.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    own = session.open_page(gateway.url())
    attacker = AttackServer(gateway.base)
    try:
        cases = [   # (label, the other site's address)
            ('a page on another loopback port (same site, another origin)',
             'http://127.0.0.1:%d/' % attacker.port),
            ('a page of another site (localhost)', 'http://localhost:%d/' % attacker.port),
        ]
        for label, url in cases:
            def attack(url=url):
                before = len(host.events())
                page = session.open_page(url, connected=False)
                results = wait_for(lambda: page.js('return window.attackDone || null'), 15)
                check(results, 'the attacking page did not finish')
                check(results.get('websocket') != 'open', 'its WebSocket was accepted: %s' % results)
                check(results.get('cors packet with the CLI header', '').startswith('failed'),
                      'a CORS request with the CLI header got through: %s' % results)
                time.sleep(1)   # what the gateway took would be on the handheld by now
                events = host.events()[before:]
                check(events == [], 'the handheld got %s' % events)
                status = gateway.status()
                check((status['mode'], status['recording']) == ('high', False),
                      'the gateway is now %s' % status)
                check(own.wait_state(lambda link, role: link == 'Connected' and role == 'In control'),
                      'the own page: %s / %s' % (own.text('link'), own.text('role')))
                page.close()

            report(label + ': nothing reaches the handheld, nothing changes', attack)

        def own_page_still_works():
            expect_canvas(own, host, shown_high, 1)
            before = len(host.events())
            own.tap(53 + 30, 70 + 40)
            got = pens(new_events(host, before, 2))
            check(got == [(PEN_DOWN, 30, 40), (PEN_UP, 30, 40)], 'the own page tapped %s' % got)

        report("the gateway's own page still drives the handheld", own_page_still_works)
    finally:
        attacker.stop()
