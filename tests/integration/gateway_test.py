"""kestrane-cli serve against the simulated handheld: what a browser and the
CLI get over HTTP and WebSocket, who may send input, and what a hostile or
slow client can do. Usage: gateway_test.py NATIVE_BUILD [unittest args]."""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from gateway_support import (PEN_DOWN, PEN_UP, Build, Canvas, Gateway, GatewayCase, Host,
                             HostOnPort, WebSocket, decode_png, free_port, http, key_events,
                             pen_events, post, run_tests, screen_rgb, screen_rgb_low, wait_until)

LWIN = 0x5B


class ScreenAndInput(GatewayCase):
    def test_1_hello_then_the_whole_screen_as_the_handheld_shows_it(self):
        ws = self.viewer()
        hello = ws.recv_json()
        self.assertEqual(hello['type'], 'hello')
        self.assertTrue(hello['control'])  # the first viewer is in control
        self.assertEqual(hello['controller'], hello['id'])
        self.assertEqual((hello['link'], hello['mode'], hello['clients']), ('up', 'high', 1))
        x, y, w, h, generation, rgb = ws.recv_update()
        self.assertEqual((x, y, w, h), (0, 0, 240, 320))
        self.assertGreater(generation, 0)
        self.assertEqual(rgb, screen_rgb(self.host.true_screen()))

    def test_2_pen_keys_and_buttons_reach_the_handheld(self):
        ws, _ = self.joined()
        pens_before, keys_before = len(pen_events(self.host)), len(key_events(self.host))
        for message in [
                dict(type='pen', action='down', x=10, y=20, flags=1),
                dict(type='pen', action='move', x=239, y=319, flags=1),
                dict(type='pen', action='up', x=0, y=0, flags=0),
                dict(type='key', action='down', vk=0x41, data=0x1E0001),
                dict(type='key', action='up', vk=0x41, data=0xC01E0001),
                dict(type='key', action='down', vk=0xC1, data=1),   # special: Windows key first
                dict(type='button', key=0x26),                     # navigation pad up
                dict(type='button', key=0x86),                     # action: special too
                dict(type='button', key=0),                        # power: nothing
                # Pasted '`': plain, as kestrane-cli types it, not the hardware button 0xC0.
                dict(type='key', action='down', vk=0xC0, data=1, typed=True),
                dict(type='key', action='up', vk=0xC0, data=0xC0000001, typed=True)]:
            ws.send_json(**message)
        expected_keys = [(0x41, False), (0x41, True), (LWIN, False), (0xC1, False),
                         (0x26, False), (0x26, True),
                         (LWIN, False), (0x86, False), (LWIN, True), (0x86, True),
                         (0xC0, False), (0xC0, True)]
        self.assertTrue(wait_until(lambda: len(key_events(self.host)) - keys_before
                                   >= len(expected_keys)))
        time.sleep(0.3)
        self.assertEqual(pen_events(self.host)[pens_before:],
                         [(PEN_DOWN, 10, 20), (PEN_DOWN, 239, 319), (PEN_UP, 0, 0)])
        self.assertEqual(key_events(self.host)[keys_before:], expected_keys)

    def test_3_only_the_viewer_in_control_sends_input(self):
        first, first_hello = self.joined()
        second, second_hello = self.joined()
        self.assertFalse(second_hello['control'])
        before = len(pen_events(self.host))
        second.send_json(type='pen', action='down', x=1, y=2, flags=1)
        state = second.recv_json()
        self.assertEqual((state['type'], state['control']), ('state', False))
        second.send_json(type='control')
        self.assertTrue(wait_until(lambda: self.gateway.status()['controller'] == second_hello['id']))
        first.send_json(type='pen', action='down', x=3, y=4, flags=1)
        second.send_json(type='pen', action='down', x=5, y=6, flags=1)
        second.send_json(type='pen', action='up', x=5, y=6, flags=0)
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) > before + 1))
        time.sleep(0.3)
        self.assertEqual(pen_events(self.host)[before:], [(PEN_DOWN, 5, 6), (PEN_UP, 5, 6)])

    def test_3a_what_the_controller_holds_is_let_go_when_control_passes(self):
        first, first_hello = self.joined()
        second, second_hello = self.joined()
        first.send_json(type='control')
        self.assertTrue(wait_until(lambda: self.gateway.status()['controller'] == first_hello['id']))
        pens, keys = len(pen_events(self.host)), len(key_events(self.host))
        first.send_json(type='key', action='down', vk=0x10, data=0x2A0001)  # Shift held
        first.send_json(type='pen', action='down', x=7, y=8, flags=1)      # a stroke begun
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) > pens))
        second.send_json(type='control')
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) > pens + 1))
        time.sleep(0.3)
        self.assertEqual(pen_events(self.host)[pens:], [(PEN_DOWN, 7, 8), (PEN_UP, 7, 8)])
        self.assertEqual(key_events(self.host)[keys:], [(0x10, False), (0x10, True)])
        # The new controller's own keys are its own to let go: leaving lets them go too.
        second.send_json(type='key', action='down', vk=0x41, data=0x1E0001)
        self.assertTrue(wait_until(lambda: len(key_events(self.host)) > keys + 2))
        second.close()
        self.assertTrue(wait_until(lambda: len(key_events(self.host)) > keys + 3))
        self.assertEqual(key_events(self.host)[keys + 2:], [(0x41, False), (0x41, True)])

    def test_4_a_bad_message_closes_that_viewer_only(self):
        bystander, _ = self.joined()
        cases = [
            ('not json', 'pen down', 1008),
            ('unknown type', json.dumps({'type': 'shell', 'cmd': 'x'}), 1008),
            ('x past the screen', json.dumps({'type': 'pen', 'action': 'down', 'x': 240,
                                              'y': 0, 'flags': 1}), 1008),
            ('negative y', json.dumps({'type': 'pen', 'action': 'up', 'x': 0, 'y': -1,
                                       'flags': 0}), 1008),
            ('fractional x', '{"type":"pen","action":"down","x":1.5,"y":0,"flags":1}', 1008),
            ('coordinate as text', json.dumps({'type': 'pen', 'action': 'down', 'x': '1',
                                               'y': 0, 'flags': 1}), 1008),
            ('missing field', json.dumps({'type': 'pen', 'action': 'down', 'x': 1}), 1008),
            ('key 0', json.dumps({'type': 'key', 'action': 'down', 'vk': 0, 'data': 0}), 1008),
            ('key 256', json.dumps({'type': 'key', 'action': 'up', 'vk': 256, 'data': 0}), 1008),
            ('typed not a boolean', json.dumps({'type': 'key', 'action': 'down', 'vk': 65, 'data': 1,
                                                'typed': 1}), 1008),
            ('bad mode', json.dumps({'type': 'mode', 'mode': 'mono'}), 1008),
            ('path in a name', json.dumps({'type': 'play', 'name': '../x.rec'}), 1008),
            ('binary frame', b'\x04\x00', 1008),
            ('trailing junk', '{"type":"refresh"} x', 1008),
            ('too large', json.dumps({'type': 'refresh', 'pad': 'x' * 600}), 1009),
        ]
        for label, message, code in cases:
            with self.subTest(label):
                ws, _ = self.joined()
                ws.send(message)
                self.assertEqual(ws.closed_code(), code)
        # The bystander is still served.
        bystander.send_json(type='refresh')
        self.assertEqual(bystander.recv_update()[:4], (0, 0, 240, 320))
        self.assertEqual(self.gateway.status()['link'], 'up')

    def test_6_changed_rectangles_add_up_to_the_true_screen_in_both_modes(self):
        ws = self.viewer()
        ws.recv_json()
        canvas = Canvas()
        canvas.paint(ws.recv_update())
        ws.sock.settimeout(0.5)

        def painted_until(expected, seconds=5):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                if bytes(canvas.rgb) == expected():
                    return True
                try:
                    canvas.paint(ws.recv_update())
                except TimeoutError:
                    pass
            return bytes(canvas.rgb) == expected()

        for key in (0xC2, 0xC1, 0x28):   # Contacts, Calendar, the highlight down a row
            with self.subTest(key=key):
                ws.send_json(type='button', key=key)
                time.sleep(0.4)
                self.assertTrue(painted_until(lambda: screen_rgb(self.host.true_screen())))
        ws.send_json(type='mode', mode='low')
        self.assertTrue(painted_until(lambda: screen_rgb_low(self.host.true_screen())))
        ws.send_json(type='button', key=0xC3)
        time.sleep(0.4)
        self.assertTrue(painted_until(lambda: screen_rgb_low(self.host.true_screen())))
        ws.send_json(type='mode', mode='high')
        self.assertTrue(painted_until(lambda: screen_rgb(self.host.true_screen())))

    def test_5_a_flood_of_messages_closes_the_viewer(self):
        ws, _ = self.joined()
        for _ in range(260):
            ws.send_json(type='control')
        self.assertEqual(ws.closed_code(), 1008)


class HttpApi(GatewayCase):
    def test_packets_for_the_cli(self):
        url = self.gateway.base + '/api/packet'
        tap = struct.pack('<BII', 4, 1, (200 << 16) | 100)
        cases = [
            ('pen down', tap, 204),
            ('pen up', struct.pack('<BII', 5, 0, (200 << 16) | 100), 204),
            ('short', tap[:8], 400),
            ('long', tap + b'\x00', 400),
            ('not input: quit', struct.pack('<BII', 9, 0, 0), 400),
            ('not input: frame request', struct.pack('<BII', 2, 0, 0), 400),
            ('too large a body', b'\x04' * 100, 400),
        ]
        before = len(pen_events(self.host))
        for label, body, status in cases:
            with self.subTest(label):
                self.assertEqual(post(url, body)[0], status)
        self.assertEqual(http(url)[0], 405)
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) >= before + 2))
        self.assertEqual(pen_events(self.host)[before:], [(PEN_DOWN, 100, 200), (PEN_UP, 100, 200)])

    def test_raw_screens_and_generations(self):
        time.sleep(0.5)  # the taps above have settled
        truth = self.host.true_screen()
        status, headers, body = http(self.gateway.base + '/api/screen?mode=high')
        self.assertEqual(status, 200)
        self.assertEqual(body, struct.pack('<76800H', *truth))
        generation = int(headers['X-Kestrane-Generation'])
        started = time.monotonic()
        status, headers, _ = http(self.gateway.base + '/api/screen?mode=high&since=%d' % generation)
        self.assertEqual((status, int(headers['X-Kestrane-Generation'])), (200, generation))
        self.assertGreater(time.monotonic() - started, 0.9)  # waited for a change that never came
        # A poll that asks for no wait has its answer, unchanged, at once.
        status, headers, _ = http(self.gateway.base + '/api/screen?mode=high&since=%d&wait=0'
                                  % generation)
        self.assertEqual((status, int(headers['X-Kestrane-Generation'])), (200, generation))
        # A GET changes nothing: the other mode is a POST away.
        status, headers, _ = http(self.gateway.base + '/api/screen?mode=low')
        self.assertEqual((status, headers['X-Kestrane-Mode']), (409, 'high'))
        self.assertEqual(self.gateway.status()['mode'], 'high')
        self.assertEqual(post(self.gateway.base + '/api/mode', b'low')[0], 204)
        status, headers, body = http(self.gateway.base + '/api/screen?mode=low')
        self.assertEqual((status, len(body), headers['X-Kestrane-Mode']), (200, 38400, 'low'))
        self.assertEqual(self.gateway.status()['mode'], 'low')
        self.assertEqual(post(self.gateway.base + '/api/mode', b'high')[0], 204)
        self.assertEqual(len(http(self.gateway.base + '/api/screen?mode=high')[2]), 153600)
        self.assertEqual(post(self.gateway.base + '/api/mode', b'grey')[0], 400)
        self.assertEqual(http(self.gateway.base + '/api/mode')[0], 405)
        for bad in ['mode=grey', 'since=x', 'since=99999999999', 'since=0&wait=x',
                    'since=0&wait=1001', 'since=0&wait=-1']:
            with self.subTest(bad):
                self.assertEqual(http(self.gateway.base + '/api/screen?' + bad)[0], 400)

    def test_malformed_requests_get_400_and_harm_nothing(self):
        cases = [
            ('garbage', b'\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n'),
            ('huge header', b'GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ' + b'a' * 9000 + b'\r\n\r\n'),
            ('huge body', b'POST /api/packet HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n'),
            ('bad escape', b'GET /api/status%zz HTTP/1.1\r\nHost: x\r\n\r\n'),
            ('relative target', b'GET api/status HTTP/1.1\r\nHost: x\r\n\r\n'),
        ]
        for label, request in cases:
            with self.subTest(label):
                with socket.create_connection(('127.0.0.1', self.gateway.port), timeout=5) as s:
                    s.sendall(request)
                    self.assertTrue(s.recv(100).startswith(b'HTTP/1.1 400'))
        self.assertEqual(self.gateway.status()['link'], 'up')

    def test_page_layout_and_pictures(self):
        layout = json.loads(http(self.gateway.base + '/api/layout')[2])
        self.assertEqual(layout['screen'], {'width': 240, 'height': 320})
        self.assertEqual(len(layout['hotSpots']), 11)
        self.assertEqual(layout['hotSpots'][0], {'x': 261, 'y': 15, 'w': 15, 'h': 15, 'key': 0})
        self.assertEqual(layout['specialKeys'], [134, 192, 193, 194, 195, 196, 197, 198])
        wire = {name: layout[name] for name in
                ('updateHeaderBytes', 'messageBytes', 'messagesPerSecond', 'penFlags')}
        self.assertEqual(wire, {'updateHeaderBytes': 12, 'messageBytes': 512,
                                'messagesPerSecond': 200,
                                'penFlags': {'button': 1, 'shift': 4, 'control': 8}})
        for piece in layout['skin']['pieces']:
            status, headers, body = http(self.gateway.base + '/skin/%s.png' % piece['name'])
            self.assertEqual((status, headers['Content-Type']), (200, 'image/png'))
            self.assertEqual(decode_png(body)[:2], (piece['w'], piece['h']))
        status, _, body = http(self.gateway.base + '/api/screenshot.png')
        self.assertEqual((status, decode_png(body)[:2]), (200, (240, 320)))
        for path in ['/nothing', '/../CMakeLists.txt', '/api/recordings/..%2f..%2fx.rec']:
            with self.subTest(path):
                self.assertEqual(http(self.gateway.base + path)[0], 404)


class Recording(GatewayCase):
    def status(self):
        return self.gateway.status()

    def test_a_recording_from_the_page_is_the_viewers_file_and_plays_back(self):
        ws, _ = self.joined()
        ws.send_json(type='record', action='start')
        self.assertTrue(wait_until(lambda: self.status()['recording']))
        sent = [(dict(type='pen', action='down', x=20, y=30, flags=1), [(4, 1, (30 << 16) | 20)]),
                (dict(type='pen', action='move', x=25, y=35, flags=1), [(8, 1, (35 << 16) | 25)]),
                (dict(type='pen', action='up', x=25, y=35, flags=0), [(5, 0, (35 << 16) | 25)]),
                (dict(type='key', action='down', vk=0xC1, data=1), [(6, LWIN, 1), (6, 0xC1, 1)]),
                (dict(type='key', action='up', vk=0xC1, data=0xC0000001),
                 [(7, LWIN, 0xC0000001), (7, 0xC1, 0xC0000001)])]
        for message, _ in sent:
            ws.send_json(**message)
            time.sleep(0.12)
        ws.send_json(type='record', action='stop')
        self.assertTrue(wait_until(lambda: not self.status()['recording']))
        names = [name for name in json.loads(http(self.gateway.base + '/api/recordings')[2])
                 if name.startswith('gateway-')]
        self.assertEqual(len(names), 1)
        status, _, data = http(self.gateway.base + '/api/recordings/' + names[0])
        self.assertEqual(status, 200)
        with open(os.path.join(self.workdir, 'recordings', names[0]), 'rb') as f:
            self.assertEqual(f.read(), data)

        expected = [packet for _, packets in sent for packet in packets]
        self.assertEqual(len(data), 16 * len(expected))
        records = [struct.unpack('<BII3sI', data[i:i + 16]) for i in range(0, len(data), 16)]
        self.assertEqual([r[:3] for r in records], expected)
        self.assertTrue(all(r[3] == b'\0\0\0' for r in records))
        times = [r[4] for r in records]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[-1] - times[0], 400)  # the pauses between the messages

        # What the viewer's recorder writes for those packets at those times.
        rec = os.path.join(self.workdir, 'recordings', names[0])
        dumped = subprocess.run([Build.paths.cli, 'rec', 'dump', rec], capture_output=True, check=True)
        listing = os.path.join(self.workdir, 'listing.txt')
        rebuilt = os.path.join(self.workdir, 'rebuilt.rec')
        with open(listing, 'wb') as f:
            f.write(dumped.stdout)
        subprocess.run([Build.paths.cli, 'rec', 'build', listing, rebuilt], check=True,
                       capture_output=True)
        with open(rebuilt, 'rb') as f:
            self.assertEqual(f.read(), data)

        before = len(pen_events(self.host))
        ws.send_json(type='play', name=names[0])
        self.assertTrue(wait_until(lambda: self.status()['playing'], 2))
        self.assertTrue(wait_until(lambda: not self.status()['playing'], 5))
        self.assertEqual(pen_events(self.host)[before:],
                         [(PEN_DOWN, 20, 30), (PEN_DOWN, 25, 35), (PEN_UP, 25, 35)])


    def test_an_empty_recording_is_not_played_and_stop_ends_a_playback(self):
        ws, _ = self.joined()
        folder = os.path.join(self.workdir, 'recordings')
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, 'empty.rec'), 'wb').close()
        with open(os.path.join(folder, 'slow.rec'), 'wb') as f:   # a tap now, another in 5 s
            f.write(struct.pack('<BII3sI', 4, 1, (50 << 16) | 40, b'', 0))
            f.write(struct.pack('<BII3sI', 5, 0, (50 << 16) | 40, b'', 5000))
        ws.send_json(type='play', name='empty.rec')
        time.sleep(0.3)
        self.assertFalse(self.status()['playing'])
        before = len(pen_events(self.host))
        ws.send_json(type='play', name='slow.rec')
        self.assertTrue(wait_until(lambda: len(pen_events(self.host)) > before))
        self.assertTrue(self.status()['playing'])
        ws.send_json(type='record', action='stop')
        self.assertTrue(wait_until(lambda: not self.status()['playing']))
        self.assertEqual(pen_events(self.host)[before:], [(PEN_DOWN, 40, 50)])


class Video(GatewayCase):
    """The page's "Record video": the film holds the screen and the pen's dot."""

    def film_frames(self, name):
        """The film's frames as [(ms, rgb bytes)], decoded by the build's film_frames."""
        tool = os.path.join(os.path.dirname(os.path.dirname(Build.paths.cli)), 'tests', 'integration',
                            'film_frames')
        out = tempfile.mkdtemp(dir=self.workdir)
        subprocess.run([tool, os.path.join(self.workdir, 'recordings', name), out], check=True,
                       capture_output=True)
        frames = []
        for entry in sorted(os.listdir(out)):
            with open(os.path.join(out, entry), 'rb') as f:
                frames.append((int(entry.split('-')[1].split('.')[0]), f.read()))
        return frames

    @staticmethod
    def mean_difference(a, b):
        return sum(abs(x - y) for x, y in zip(a, b)) / len(a)

    def test_a_film_from_the_page_holds_the_screen_and_the_pen_and_downloads(self):
        ws, _ = self.joined()
        page = {'X-Kestrane-Client': 'page', 'Origin': self.gateway.base}
        before = screen_rgb(self.host.true_screen())
        status, _, body = http(self.gateway.base + '/api/video/start', 'POST', b'', page)
        self.assertEqual(status, 200, body)
        name = json.loads(body)['name']
        self.assertEqual(http(self.gateway.base + '/api/video/start', 'POST', b'', page)[0], 409)
        time.sleep(0.3)
        ws.send_json(type='pen', action='down', x=200, y=300, flags=1)
        time.sleep(0.4)
        ws.send_json(type='pen', action='up', x=200, y=300, flags=0)
        time.sleep(0.5)
        status, _, body = http(self.gateway.base + '/api/video/stop', 'POST', b'', page)
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)['name'], name)
        after = screen_rgb(self.host.true_screen())

        status, headers, data = http(self.gateway.base + '/api/videos/' + name)
        self.assertEqual(status, 200)
        self.assertEqual(headers['Content-Type'], 'video/mp4')
        with open(os.path.join(self.workdir, 'recordings', name), 'rb') as f:
            self.assertEqual(f.read(), data)
        os.makedirs(os.path.join(self.workdir, 'recordings', 'gateway-folder.mp4'), exist_ok=True)
        self.assertEqual(http(self.gateway.base + '/api/videos/gateway-folder.mp4')[0], 404)

        frames = self.film_frames(name)
        self.assertGreaterEqual(len(frames), 3)  # the screen, the dot, the dot gone
        self.assertEqual([ms for ms, _ in frames], sorted({ms for ms, _ in frames}))
        self.assertGreater(frames[-1][0], 1000)
        # Default quality, 4:2:0: close to the screen, not exact.
        self.assertLess(self.mean_difference(frames[0][1], before), 3)
        self.assertLess(self.mean_difference(frames[-1][1], after), 3)
        at = (300 * 240 + 200) * 3
        dotted = [ms for ms, rgb in frames if rgb[at] > 200 and rgb[at + 1] < 60]
        self.assertTrue(dotted, 'no frame shows the pen')
        self.assertTrue(300 <= dotted[0] <= 600, dotted)
        last = frames[-1][1]
        self.assertFalse(last[at] > 200 and last[at + 1] < 60, 'the dot stayed after pen-up')


class Reconnection(GatewayCase):
    def test_the_gateway_opens_a_new_session_when_the_handheld_is_back(self):
        ws, hello = self.joined()
        port = self.host.port
        self.host.stop()
        self.assertTrue(wait_until(lambda: self.gateway.link() != 'up'))
        state = ws.recv_json()
        while state['link'] == 'up':
            state = ws.recv_json()
        self.assertIn(state['link'], ('lost', 'connecting'))
        tap = struct.pack('<BII', 4, 1, 0)
        self.assertEqual(post(self.gateway.base + '/api/packet', tap)[0], 503)
        self.assertEqual(http(self.gateway.base + '/api/screen')[0], 503)

        type(self).host = HostOnPort(Build.paths, self.workdir, port)
        self.assertTrue(wait_until(lambda: self.gateway.link() == 'up', 15))
        x, y, w, h, generation, rgb = ws.recv_update()
        while (w, h) != (240, 320):
            x, y, w, h, generation, rgb = ws.recv_update()
        self.assertGreater(generation, hello['generation'])
        self.assertEqual(rgb, screen_rgb(self.host.true_screen()))
        self.assertEqual(post(self.gateway.base + '/api/packet', tap)[0], 204)


class SlowViewer(GatewayCase):
    host_extra = ('--animate', 'scroll:40')
    gateway_args = ('--interval', '40')

    def test_a_viewer_that_stops_reading_costs_the_others_nothing(self):
        stalled = self.viewer(receive_buffer=4096)  # reads nothing from here on
        reader, _ = self.joined()
        time.sleep(2)  # long enough for every buffer on the stalled path to fill
        self.assertEqual(self.gateway.status()['clients'], 2)
        rss_before = self.gateway.rss_kib()
        updates, started = 0, time.monotonic()
        while time.monotonic() - started < 4:
            reader.recv_update()
            updates += 1
        rss_after = self.gateway.rss_kib()
        polls = 4 / 0.040
        print('\nreader: %d updates in 4 s (%d polls); gateway RSS %d -> %d KiB'
              % (updates, polls, rss_before, rss_after))
        self.assertGreater(updates, polls * 0.4)
        self.assertLess(rss_after - rss_before, 4096)
        # The stalled viewer, reading again, still gets its hello and a current screen.
        self.assertEqual(stalled.recv_json()['type'], 'hello')
        self.assertEqual(stalled.recv_update()[:4], (0, 0, 240, 320))


TOKEN = 'secret-token-1234'


class Rebinding(GatewayCase):
    def test_without_a_token_only_loopback_names_are_served(self):
        cases = [('127.0.0.1:%d' % self.gateway.port, 200), ('localhost:%d' % self.gateway.port, 200),
                 ('LOCALHOST', 200), ('127.0.0.2:1', 200), ('[::1]:%d' % self.gateway.port, 200),
                 ('evil.example:%d' % self.gateway.port, 403), ('127.0.0.1.evil.example', 403),
                 ('', 403)]
        for host, status in cases:
            with self.subTest(host):
                with socket.create_connection(('127.0.0.1', self.gateway.port), timeout=5) as s:
                    s.sendall(('GET /api/status HTTP/1.1\r\nHost: %s\r\n\r\n' % host).encode())
                    self.assertTrue(s.recv(100).startswith(b'HTTP/1.1 %d' % status))
        rebound = 'evil.example:%d' % self.gateway.port
        ws = WebSocket(self.gateway.port, headers={'Host': rebound, 'Origin': 'http://' + rebound})
        self.assertEqual(ws.status, 403)


class Access(GatewayCase):
    gateway_args = ('--token', TOKEN)

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix='kestrane-gateway-')
        cls.host = Host(Build.paths, cls.workdir)
        cls.gateway = Gateway(Build.paths, cls.workdir, cls.host.port, args=cls.gateway_args,
                              wait_up=False)
        auth = {'Authorization': 'Bearer ' + TOKEN}
        wait_until(lambda: (cls.gateway.status(auth) or {}).get('link') == 'up', 15)

    def test_every_request_needs_the_token(self):
        base = self.gateway.base
        cases = [
            ('none', base + '/api/status', {}, 401),
            ('wrong', base + '/api/status?token=secret-token-1235', {}, 401),
            ('prefix', base + '/api/status?token=secret', {}, 401),
            ('query', base + '/api/status?token=' + TOKEN, {}, 200),
            ('bearer', base + '/api/status', {'Authorization': 'Bearer ' + TOKEN}, 200),
            ('basic', base + '/api/status', {'Authorization': 'Basic ' + TOKEN}, 401),
            ('page', base + '/', {}, 401),
            ('skin', base + '/skin/top.png', {}, 401),
            ('packet', base + '/api/packet', {}, 401),
        ]
        for label, url, headers, status in cases:
            with self.subTest(label):
                code, _, body = http(url, headers=headers)
                self.assertEqual(code, status)
                if status == 401:
                    self.assertNotIn(b'"link"', body)
        self.assertEqual(WebSocket(self.gateway.port).status, 401)
        self.assertEqual(WebSocket(self.gateway.port, '/ws?token=' + TOKEN).status, 101)

    def test_upgrades_from_another_origin_are_refused(self):
        own = 'http://127.0.0.1:%d' % self.gateway.port
        cases = [('no origin', None, 101), ('own origin', own, 101),
                 ('other site', 'http://evil.example', 403),
                 ('other port', 'http://127.0.0.1:1', 403), ('https', 'https' + own[4:], 403)]
        for label, origin, status in cases:
            with self.subTest(label):
                headers = {'Origin': origin} if origin else {}
                ws = WebSocket(self.gateway.port, '/ws?token=' + TOKEN, headers=headers)
                self.assertEqual(ws.status, status)
                ws.close()


    def test_at_most_sixteen_viewers(self):
        auth = {'Authorization': 'Bearer ' + TOKEN}
        self.assertTrue(wait_until(lambda: self.gateway.status(auth)['clients'] == 0))
        viewers = [WebSocket(self.gateway.port, '/ws?token=' + TOKEN) for _ in range(16)]
        self.assertEqual([v.status for v in viewers], [101] * 16)
        self.assertEqual(WebSocket(self.gateway.port, '/ws?token=' + TOKEN).status, 503)
        viewers.pop().close()
        self.assertTrue(wait_until(lambda: self.gateway.status(auth)['clients'] == 15))
        viewers.append(WebSocket(self.gateway.port, '/ws?token=' + TOKEN))
        self.assertEqual(viewers[-1].status, 101)
        for viewer in viewers:
            viewer.close()


class NonLoopback(unittest.TestCase):
    def test_a_token_is_generated_printed_and_required(self):
        workdir = tempfile.mkdtemp(prefix='kestrane-gateway-')
        self.addCleanup(shutil.rmtree, workdir, True)
        gateway = Gateway(Build.paths, workdir, 1, listen='0.0.0.0:%d' % free_port(), wait_up=False)
        self.addCleanup(gateway.stop)
        self.assertTrue(wait_until(lambda: 'token=' in gateway.log()))
        token = gateway.log().split('token=')[1].split()[0]
        self.assertRegex(token, '^[0-9a-f]{32}$')
        self.assertEqual(http(gateway.base + '/api/status')[0], 401)
        self.assertEqual(http(gateway.base + '/api/status?token=' + token)[0], 200)

    def test_refused_when_the_token_cannot_be_shown(self):
        run = subprocess.run([Build.paths.cli, 'serve', '--listen', '0.0.0.0:%d' % free_port()],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=10,
                             preexec_fn=lambda: os.close(1), env=dict(os.environ,
                                                                      KESTRANE_HANDHELD='1'))
        self.assertEqual(run.returncode, 1)
        self.assertIn(b'give a token with --token', run.stderr)

    def test_bad_options(self):
        for args in [['--listen', 'localhost:80'], ['--listen', '127.0.0.1:99999'],
                     ['--token', 'short'], ['--token', 'has space in it'], ['--interval', '5'],
                     ['extra']]:
            with self.subTest(args):
                run = subprocess.run([Build.paths.cli, 'serve'] + args, capture_output=True, timeout=10)
                self.assertEqual(run.returncode, 2)
                self.assertIn(b'kestrane-cli: serve:', run.stderr)


if __name__ == '__main__':
    run_tests(sys.argv)
