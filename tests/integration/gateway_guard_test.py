"""kestrane-cli serve against what the page and the CLI never send: requests
from other sites, input outside the page's rules, strokes and keys left held,
input across a lost session, slow and crowding clients, and the CLI's --via
at its edges. Usage: gateway_guard_test.py NATIVE_BUILD [unittest args]."""

import os
import socket
import subprocess
import sys
import time

from gateway_support import (CLI_HEADERS, PEN_DOWN, PEN_UP, Build, GatewayCase, HostOnPort,
                             SlowAttack, WebSocket, free_port, http, key_events, packet,
                             pen_events, post, run_tests, wait_until)


class InputRules(GatewayCase):
    def controlling(self):
        """A new viewer in control; (socket, hello)."""
        ws, hello = self.joined()
        ws.send_json(type='control')
        self.assertTrue(wait_until(lambda: self.gateway.status()['controller'] == hello['id']))
        return ws, hello

    def test_a_stroke_left_open_ends_with_a_pen_up(self):
        bystander, bystander_hello = self.joined()
        cases = [   # (label, strokes, how control ends, what they send, what the end sends)
            ('a move with no pen-down, then leaving', [('move', 10, 10)], 'leave', [], []),
            ('a move with no pen-down, then handing over', [('move', 11, 11)], 'hand over', [], []),
            ('a stroke begun, then leaving', [('down', 10, 20), ('move', 30, 40)], 'leave',
             [(PEN_DOWN, 10, 20), (PEN_DOWN, 30, 40)], [(PEN_UP, 30, 40)]),
            ('a stroke begun, then handing over', [('down', 50, 60)], 'hand over',
             [(PEN_DOWN, 50, 60)], [(PEN_UP, 50, 60)]),
            ('a double tap, then leaving', [('double', 70, 80)], 'leave',   # the agent taps twice
             [(PEN_DOWN, 70, 80), (PEN_UP, 70, 80), (PEN_DOWN, 70, 80), (PEN_UP, 70, 80)],
             [(PEN_UP, 70, 80)]),
            ('a stroke ended, then leaving', [('down', 5, 5), ('up', 6, 6)], 'leave',
             [(PEN_DOWN, 5, 5), (PEN_UP, 6, 6)], []),
        ]
        for label, strokes, ending, sent, released in cases:
            with self.subTest(label):
                ws, _ = self.controlling()
                before = len(pen_events(self.host))
                for action, x, y in strokes:
                    ws.send_json(type='pen', action=action, x=x, y=y, flags=0 if action == 'up' else 1)
                # The strokes are through before control ends (another socket is not ordered with them).
                wait_until(lambda: len(pen_events(self.host)) - before >= len(sent), 3)
                time.sleep(0.3)
                if ending == 'leave':
                    ws.close()
                else:
                    bystander.send_json(type='control')
                passed_to = None if ending == 'leave' else bystander_hello['id']
                self.assertTrue(wait_until(lambda: self.gateway.status()['controller'] == passed_to))
                wait_until(lambda: len(pen_events(self.host)) - before >= len(sent + released), 3)
                time.sleep(0.3)
                self.assertEqual(pen_events(self.host)[before:], sent + released)
                ws.close()

    def test_messages_the_page_never_sends_reach_nothing(self):
        cases = [   # (label, messages, close code: None when the viewer stays)
            ('a key-up with no key-down', [dict(type='key', action='up', vk=0x41, data=0)], None),
            ('Alt down', [dict(type='key', action='down', vk=0x12, data=0x20380001)], 1008),
            ('left Alt down', [dict(type='key', action='down', vk=0xA4, data=1)], 1008),
            ('F10 down', [dict(type='key', action='down', vk=0x79, data=0x440001)], 1008),
            ('button key 255', [dict(type='button', key=255)], 1008),
            ('a button key no button has', [dict(type='button', key=0x41)], 1008),
            ('a pen-up with no pen-down', [dict(type='pen', action='up', x=1, y=2, flags=0)], None),
            ('a move with no pen-down', [dict(type='pen', action='move', x=3, y=4, flags=1)], None),
            ('pen flags 0xFFFF', [dict(type='pen', action='down', x=5, y=6, flags=0xFFFF)], 1008),
            ('the middle button', [dict(type='pen', action='down', x=5, y=6, flags=0x11)], 1008),
            ('a move without the left button',
             [dict(type='pen', action='down', x=7, y=8, flags=1),
              dict(type='pen', action='move', x=9, y=9, flags=0)], 1008),
        ]
        for label, messages, code in cases:
            with self.subTest(label):
                ws, _ = self.controlling()
                pens, keys = len(pen_events(self.host)), len(key_events(self.host))
                for message in messages:
                    ws.send_json(**message)
                if code is None:   # a key the page does send shows when the case is done
                    ws.send_json(type='key', action='down', vk=0x5A, data=0x2C0001)
                    ws.send_json(type='key', action='up', vk=0x5A, data=0xC02C0001)
                    self.assertTrue(wait_until(lambda: len(key_events(self.host)) >= keys + 2))
                    marker = [(0x5A, False), (0x5A, True)]
                else:
                    self.assertEqual(ws.closed_code(), code)
                    marker = []
                time.sleep(0.3)
                got_pens = [p for p in pen_events(self.host)[pens:]
                            if p != (PEN_DOWN, 7, 8) and p != (PEN_UP, 7, 8)]
                self.assertEqual(got_pens, [])
                self.assertEqual(key_events(self.host)[keys:], marker)

    def test_no_one_second_window_passes_more_than_the_rate(self):
        cases = [   # (label, bursts of (pause before, messages), closed)
            ('200 just before a second ends, 200 just after', [(0, 1), (0.85, 199), (0.2, 200)],
             True),
            ('100 a second for 2 s', [(0, 50), (0.5, 50), (0.5, 50), (0.5, 50), (0.5, 50)], False),
            ('200 at once, 200 more 1.2 s later', [(0, 200), (1.2, 200)], False),
        ]
        for label, bursts, closed in cases:
            with self.subTest(label):
                ws, _ = self.joined()
                for pause, count in bursts:
                    time.sleep(pause)
                    for _ in range(count):
                        ws.send_json(type='control')
                if closed:
                    self.assertEqual(ws.closed_code(), 1008)
                else:   # still served: a refresh brings the whole screen
                    time.sleep(1.1)
                    ws.send_json(type='refresh')
                    ws.sock.settimeout(5)
                    while ws.recv_update()[2:4] != (240, 320):
                        pass
                ws.close()

    def test_packets_get_the_pages_rules(self):
        url = self.gateway.base + '/api/packet'
        cases = [   # (label, packets; the last one's status is checked, the others' are 204)
            ('a pen at (5000, 65535)', [packet(4, 1, (65535 << 16) | 5000)], 400),
            ('a pen at x 240', [packet(4, 1, 240)], 400),
            ('pen flags 0xFFFF', [packet(4, 0xFFFF, (20 << 16) | 10)], 400),
            ('a move without the left button',
             [packet(4, 1, (20 << 16) | 10), packet(8, 0, (21 << 16) | 11)], 400),
            ('key 0x1FF, which would arrive as 0xFF', [packet(6, 0x1FF, 1)], 400),
            ('key 0', [packet(6, 0, 1)], 400),
            ('Alt down', [packet(6, 0x12, 1)], 400),
            ('F10 down', [packet(6, 0x79, 1)], 400),
            ('a key-up with no key-down', [packet(7, 0x42, 0xC0000001)], 409),
            ('a pen-up with no pen-down', [packet(5, 0, (7 << 16) | 7)], 409),
            ('a move with no pen-down', [packet(8, 1, (7 << 16) | 7)], 409),
        ]
        for label, packets, status in cases:
            with self.subTest(label):
                pens, keys = len(pen_events(self.host)), len(key_events(self.host))
                for body in packets[:-1]:
                    self.assertEqual(post(url, body)[0], 204)
                code, _, reason = post(url, packets[-1])
                self.assertEqual(code, status)
                self.assertTrue(reason.strip())
                time.sleep(0.3)
                allowed = [(PEN_DOWN, 10, 20), (PEN_UP, 10, 20)]   # the stroke of a case, let go
                self.assertEqual([p for p in pen_events(self.host)[pens:] if p not in allowed], [])
                self.assertEqual(key_events(self.host)[keys:], [])
                post(url, packet(5, 0, (20 << 16) | 10))   # a stroke a case left open ends


class CrossSite(GatewayCase):
    def test_requests_from_other_sites_change_nothing(self):
        own = 'http://127.0.0.1:%d' % self.gateway.port
        tap = packet(4, 1, (200 << 16) | 100)
        cli = CLI_HEADERS
        cases = [   # (label, method, path, body, headers, status)
            ('a packet without the CLI header (a simple no-cors POST)', 'POST', '/api/packet', tap,
             {'Content-Type': 'text/plain'}, 403),
            ('a packet from another port', 'POST', '/api/packet', tap,
             dict(cli, Origin='http://127.0.0.1:1'), 403),
            ('a packet from another site', 'POST', '/api/packet', tap,
             dict(cli, **{'Sec-Fetch-Site': 'cross-site'}), 403),
            ('a packet from the same site, another origin', 'POST', '/api/packet', tap,
             dict(cli, **{'Sec-Fetch-Site': 'same-site'}), 403),
            ('a packet from an opaque origin', 'POST', '/api/packet', tap, dict(cli, Origin='null'),
             403),
            ('a mode change without the CLI header', 'POST', '/api/mode', b'low', {}, 403),
            ('a mode change from another site', 'POST', '/api/mode', b'low',
             dict(cli, Origin='http://evil.example'), 403),
            ('a screen in another mode by GET', 'GET', '/api/screen?mode=low', None, {}, 409),
            ('an image of another site asking for the screen', 'GET', '/api/screen?mode=low', None,
             {'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'image'}, 403),
            ('a preflight', 'OPTIONS', '/api/packet', None,
             {'Origin': 'http://127.0.0.1:1', 'Access-Control-Request-Method': 'POST',
              'Access-Control-Request-Headers': 'x-kestrane-client'}, 403),
        ]
        pens, keys = len(pen_events(self.host)), len(key_events(self.host))
        for label, method, path, body, headers, status in cases:
            with self.subTest(label):
                code, response_headers, _ = http(self.gateway.base + path, method, body, headers)
                self.assertEqual(code, status)
                self.assertIsNone(response_headers.get('Access-Control-Allow-Origin'))
        for label, origin in [('another port', 'http://127.0.0.1:1'), ('another site',
                                                                         'http://evil.example')]:
            with self.subTest('a viewer from ' + label):
                ws = WebSocket(self.gateway.port, headers={'Origin': origin})
                self.assertEqual(ws.status, 403)
                ws.close()
        time.sleep(0.5)
        self.assertEqual(pen_events(self.host)[pens:], [])
        self.assertEqual(key_events(self.host)[keys:], [])
        self.assertEqual(self.gateway.status()['mode'], 'high')
        # The gateway's own page and the CLI are still served.
        headers = {'Origin': own, 'Sec-Fetch-Site': 'same-origin'}
        self.assertEqual(http(self.gateway.base + '/api/status', headers=headers)[0], 200)
        self.viewer(headers=headers)   # upgraded
        self.assertEqual(post(self.gateway.base + '/api/packet', tap)[0], 204)
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) > pens))


class SlowClients(GatewayCase):
    def cli_tap(self, x, y):
        before = len(pen_events(self.host))
        run = subprocess.run([Build.paths.cli, 'tap', '--via', self.gateway.base, str(x), str(y)],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) >= before + 2))
        self.assertEqual(pen_events(self.host)[before:before + 2], [(PEN_DOWN, x, y), (PEN_UP, x, y)])

    def test_a_new_client_is_served_while_slow_ones_hold_on(self):
        port = self.gateway.port
        cases = [   # (label, the attack)
            ('100 slow heads from another address, reconnecting',
             lambda: SlowAttack(port, 100, source='127.0.0.2')),
            ('100 slow heads from the same address, reconnecting', lambda: SlowAttack(port, 100)),
            ('80 idle kept-alive connections', lambda: SlowAttack(port, 80, idle=True)),
        ]
        for label, attack in cases:
            with self.subTest(label):
                clients = attack()
                try:
                    time.sleep(7)   # past the head deadline: the attackers have reconnected
                    self.assertGreater(clients.connections, 64)
                    for attempt in range(3):
                        started = time.monotonic()
                        code, _, body = http(self.gateway.base + '/api/status', timeout=5)
                        self.assertEqual(code, 200, body)
                        self.assertLess(time.monotonic() - started, 2)
                    self.cli_tap(30 + len(label) % 50, 40)
                finally:
                    clients.stop()

    def test_a_crowd_gets_answers_not_silence(self):
        request = ('GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n'
                   % self.gateway.port).encode()
        sockets = []
        try:
            for _ in range(300):   # all connected first, then all asking
                sockets.append(socket.create_connection(('127.0.0.1', self.gateway.port),
                                                        timeout=10))
            for s in sockets:
                try:
                    s.sendall(request)
                except OSError:
                    pass   # answered and closed already: its answer is read below
            answers = {}
            for s in sockets:
                try:
                    line = s.recv(64).split(b'\r\n')[0]
                except OSError as error:
                    line = type(error).__name__.encode()
                answers[line] = answers.get(line, 0) + 1
        finally:
            for s in sockets:
                s.close()
        print('\n300 at once: %s' % answers)
        self.assertEqual(set(answers) - {b'HTTP/1.1 200 OK', b'HTTP/1.1 503 Service Unavailable'},
                         set())
        self.assertGreater(answers.get(b'HTTP/1.1 200 OK', 0), 0)


class ViaEdges(GatewayCase):
    def cli(self, args, env=None):
        environment = dict(os.environ, KESTRANE_HANDHELD='127.0.0.1:1')
        environment.pop('KESTRANE_VIA', None)
        environment.update(env or {})
        return subprocess.run([Build.paths.cli] + args, capture_output=True, text=True, timeout=30,
                              env=environment)

    def test_bad_gateway_addresses_are_bad_arguments(self):
        base = self.gateway.base
        cases = [   # (label, args, environment, exit status, on standard error)
            ('ftp', ['tap', '--via', 'ftp://127.0.0.1:%d' % self.gateway.port, '1', '1'], {}, 2,
             'http://ADDR:PORT'),
            ('a query', ['tap', '--via', base + '/?x=1', '1', '1'], {}, 2, 'http://ADDR:PORT'),
            ('a query, no slash', ['tap', '--via', base + '?x=1', '1', '1'], {}, 2,
             'http://ADDR:PORT'),
            ('a path', ['tap', '1', '1', '--via', base + '/api'], {}, 2, 'http://ADDR:PORT'),
            ('KESTRANE_VIA ftp', ['tap', '1', '1'], {'KESTRANE_VIA': 'ftp://127.0.0.1:1'}, 2,
             'KESTRANE_VIA'),
            ('nobody there', ['tap', '--via', 'http://127.0.0.1:%d' % free_port(), '1', '1'], {}, 1,
             'cannot reach the gateway'),
            ('the gateway itself', ['tap', '--via', base + '/', '1', '1'], {}, 0, ''),
        ]
        for label, args, env, status, message in cases:
            with self.subTest(label):
                run = self.cli(args, env)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(message, run.stderr)

    def test_recording_errors_name_no_folder(self):
        folder = os.path.join(self.workdir, 'recordings')
        os.makedirs(folder, exist_ok=True)
        outside = os.path.join(self.workdir, 'outside.txt')
        with open(outside, 'w') as f:
            f.write('not a recording')
        os.symlink(outside, os.path.join(folder, 'linked.rec'))
        os.symlink(os.path.join(self.workdir, 'missing'), os.path.join(folder, 'dangling.rec'))
        with open(os.path.join(folder, 'short.rec'), 'wb') as f:
            f.write(b'\x04' * 7)
        for name in ['linked.rec', 'dangling.rec', 'short.rec']:
            with self.subTest(name):
                code, _, body = http(self.gateway.base + '/api/recordings/' + name)
                self.assertEqual(code, 404)
                self.assertIn(name.encode(), body)
                self.assertNotIn(os.path.abspath(self.workdir).encode(), body)
                self.assertNotIn(b'/', body.replace(b'/api/', b''))


class LostInput(GatewayCase):
    def test_what_a_lost_session_held_is_not_let_go_in_the_next(self):
        ws, hello = self.joined()
        bystander, _ = self.joined()
        url = self.gateway.base + '/api/packet'
        ws.send_json(type='key', action='down', vk=0x10, data=0x2A0001)      # Shift held
        ws.send_json(type='pen', action='down', x=11, y=22, flags=1)         # a stroke begun
        self.assertEqual(post(url, packet(6, 0x41, 1))[0], 204)              # the CLI holds A
        self.assertTrue(wait_until(lambda: len(key_events(self.host)) >= 2))
        port = self.host.port
        self.host.stop()
        self.assertTrue(wait_until(lambda: self.gateway.link() != 'up'))

        # Behind the gateway, the CLI says why it cannot go on: exit 3 and the reason.
        run = subprocess.run([Build.paths.cli, 'tap', '--via', self.gateway.base, '5', '5'],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 3)
        self.assertIn('lost the handheld', run.stderr)
        ws.send_json(type='key', action='down', vk=0x42, data=0x300001)      # no link: not sent
        time.sleep(0.3)

        type(self).host = HostOnPort(Build.paths, self.workdir, port)
        self.assertTrue(wait_until(lambda: self.gateway.link() == 'up', 15))
        pens, keys = len(pen_events(self.host)), len(key_events(self.host))
        cases = [   # (label, how it is let go, what that answers: the CLI is told why)
            ('Shift, let go on the page',
             lambda: ws.send_json(type='key', action='up', vk=0x10, data=0xC02A0001), None),
            ('the stroke, ended on the page',
             lambda: ws.send_json(type='pen', action='up', x=11, y=22, flags=0), None),
            ('B, pressed while there was no link',
             lambda: ws.send_json(type='key', action='up', vk=0x42, data=0xC0300001), None),
            ('A, let go by the CLI', lambda: post(url, packet(7, 0x41, 0xC0000001))[0], 409),
            ('everything, as control passes', lambda: bystander.send_json(type='control'), None),
        ]
        for label, let_go, answer in cases:
            with self.subTest(label):
                self.assertEqual(let_go(), answer)
        self.assertTrue(wait_until(lambda: self.gateway.status()['controller'] != hello['id']))
        time.sleep(0.5)
        self.assertEqual(pen_events(self.host)[pens:], [])
        self.assertEqual(key_events(self.host)[keys:], [])


if __name__ == '__main__':
    run_tests(sys.argv)
