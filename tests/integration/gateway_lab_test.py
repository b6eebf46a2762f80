"""kestrane-cli serve with several handhelds (a lab): each at /h/NAME/ with
its own session, viewers, control and recordings; input reaches only the
handheld it names; one handheld lost leaves the others working; names in
paths and on the command line are checked. Usage: gateway_lab_test.py
NATIVE_BUILD [unittest args]."""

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

from gateway_support import (CLI_HEADERS, PEN_DOWN, PEN_UP, Build, Gateway, Host, HostOnPort,
                             WebSocket, free_port, http, pen_events, post, run_tests,
                             screen_rgb, wait_until)

NAMES = ('alpha', 'beta')
# The CLI's packets of a tap at (100, 200): pen down, pen up.
PEN_DOWN_PACKET = struct.pack('<BII', 4, 1, (200 << 16) | 100)
PEN_UP_PACKET = struct.pack('<BII', 5, 0, (200 << 16) | 100)


def lab_args(hosts):
    args = []
    for name, host in hosts.items():
        args += ['--handheld', '%s=127.0.0.1:%d' % (name, host.port)]
    return args


def lab_status(gateway, token=None):
    """{name: status} from the lab's GET /api/status, or {} when it does not answer."""
    try:
        code, _, body = http(gateway.base + '/api/status' + ('?token=' + token if token else ''))
    except OSError:
        return {}
    if code != 200:
        return {}
    return {entry['name']: entry for entry in json.loads(body)['handhelds']}


def links(gateway, token=None):
    return {name: entry['link'] for name, entry in lab_status(gateway, token).items()}


class LabCase(unittest.TestCase):
    """Two hosts, each in a folder of its own, behind one lab gateway."""
    token = None

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix='kestrane-lab-')
        cls.hosts = {}
        for name in NAMES:
            os.mkdir(os.path.join(cls.workdir, name))
            cls.hosts[name] = Host(Build.paths, os.path.join(cls.workdir, name))
        args = lab_args(cls.hosts) + (['--token', cls.token] if cls.token else [])
        cls.gateway = Gateway(Build.paths, cls.workdir, 1, args=args, wait_up=False)
        if not wait_until(lambda: set(links(cls.gateway, cls.token).values()) == {'up'}, 15):
            log = cls.gateway.log()
            cls.tearDownClass()
            raise AssertionError('the lab did not come up:\n' + log)

    @classmethod
    def tearDownClass(cls):
        cls.gateway.stop()
        for host in cls.hosts.values():
            host.stop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def url(self, name, path):
        return '%s/h/%s%s' % (self.gateway.base, name, path)

    def viewer(self, name):
        ws = WebSocket(self.gateway.port, path='/h/%s/ws' % name)
        self.assertEqual(ws.status, 101)
        self.addCleanup(ws.close)
        hello = ws.recv_json()
        ws.recv_update()
        return ws, hello

    def cli(self, *args):
        return subprocess.run([Build.paths.cli, '--via', self.gateway.base] + list(args),
                              capture_output=True, timeout=30,
                              env=dict(os.environ, KESTRANE_HANDHELD=''))


class LabInput(LabCase):
    def test_each_page_shows_its_own_handheld(self):
        for name, host in self.hosts.items():
            ws, hello = self.viewer(name)
            self.assertTrue(hello['control'])
            code, _, body = http(self.url(name, '/api/screen'))
            self.assertEqual(code, 200)
            self.assertEqual(body, struct.pack('<%dH' % (240 * 320), *host.true_screen()))
        self.assertEqual(http(self.url('alpha', '/'))[0], 200)

    def test_viewer_input_reaches_only_the_named_handheld(self):
        ws, _ = self.viewer('beta')
        before = {name: len(pen_events(host)) for name, host in self.hosts.items()}
        ws.send_json(type='pen', action='down', x=12, y=34, flags=1)
        ws.send_json(type='pen', action='up', x=12, y=34, flags=0)
        beta = self.hosts['beta']
        self.assertTrue(wait_until(lambda: len(pen_events(beta)) >= before['beta'] + 2))
        time.sleep(0.3)
        self.assertEqual(pen_events(beta)[before['beta']:], [(PEN_DOWN, 12, 34), (PEN_UP, 12, 34)])
        self.assertEqual(len(pen_events(self.hosts['alpha'])), before['alpha'])

    def test_control_is_per_handheld(self):
        first, hello_a = self.viewer('alpha')
        second, hello_b = self.viewer('beta')
        self.assertTrue(hello_a['control'] and hello_b['control'])
        self.assertEqual(hello_b['clients'], 1)

    def test_cli_names_the_handheld(self):
        before = {name: len(pen_events(host)) for name, host in self.hosts.items()}
        run = self.cli('--handheld', 'alpha', 'tap', '50', '60')
        self.assertEqual(run.returncode, 0, run.stderr)
        alpha = self.hosts['alpha']
        self.assertTrue(wait_until(lambda: len(pen_events(alpha)) >= before['alpha'] + 2))
        self.assertEqual(pen_events(alpha)[before['alpha']:], [(PEN_DOWN, 50, 60), (PEN_UP, 50, 60)])
        self.assertEqual(len(pen_events(self.hosts['beta'])), before['beta'])
        # A raw packet names its handheld by its path too.
        for packet in (PEN_DOWN_PACKET, PEN_UP_PACKET):
            self.assertEqual(post(self.url('beta', '/api/packet'), packet)[0], 204)
        beta = self.hosts['beta']
        self.assertTrue(wait_until(lambda: len(pen_events(beta)) >= before['beta'] + 2))
        self.assertEqual(pen_events(beta)[before['beta']:], [(PEN_DOWN, 100, 200), (PEN_UP, 100, 200)])
        self.assertEqual(len(pen_events(alpha)), before['alpha'] + 2)

    def test_cli_without_a_name_or_with_an_unknown_one_fails_clearly(self):
        run = self.cli('tap', '1', '1')
        self.assertEqual(run.returncode, 1)
        self.assertIn(b'serves several handhelds (alpha, beta): name one with --handheld NAME',
                      run.stderr)
        run = self.cli('--handheld', 'gamma', 'tap', '1', '1')
        self.assertEqual(run.returncode, 1)
        self.assertIn(b'has no handheld named gamma', run.stderr)
        for bad in ['Alpha', '../x', 'a/b', 'x' * 33]:
            with self.subTest(bad):
                run = self.cli('--handheld', bad, 'tap', '1', '1')
                self.assertEqual(run.returncode, 2, run.stderr)

    def test_status_lists_every_handheld(self):
        run = self.cli('status')
        self.assertEqual(run.returncode, 0, run.stderr)
        out = run.stdout.decode()
        self.assertIn('handhelds through it: 2\n', out)
        self.assertIn('handheld alpha: answers\n', out)
        self.assertIn('handheld beta: answers\n', out)
        run = self.cli('--handheld', 'beta', 'status')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn('link=up\n', run.stdout.decode())

    def test_recordings_are_kept_per_handheld(self):
        ws, _ = self.viewer('alpha')
        ws.send_json(type='record', action='start')
        self.assertTrue(wait_until(lambda: lab_status(self.gateway)['alpha']['recording']))
        self.assertFalse(lab_status(self.gateway)['beta']['recording'])
        ws.send_json(type='pen', action='down', x=5, y=5, flags=1)
        time.sleep(0.12)
        ws.send_json(type='pen', action='up', x=5, y=5, flags=0)
        time.sleep(0.12)
        ws.send_json(type='record', action='stop')
        folder = os.path.join(self.workdir, 'recordings', 'alpha')
        self.assertTrue(wait_until(lambda: os.path.isdir(folder) and os.listdir(folder)))
        listed = json.loads(http(self.url('alpha', '/api/recordings'))[2])
        self.assertEqual(sorted(listed), sorted(os.listdir(folder)))
        self.assertEqual(json.loads(http(self.url('beta', '/api/recordings'))[2]), [])


class LabLoss(LabCase):
    def test_one_lost_while_the_other_keeps_working(self):
        ws, hello = self.viewer('alpha')
        beta_port = self.hosts['beta'].port
        self.hosts['beta'].stop()
        self.assertTrue(wait_until(lambda: links(self.gateway).get('beta') != 'up', 10))
        self.assertEqual(links(self.gateway)['alpha'], 'up')
        self.assertEqual(post(self.url('beta', '/api/packet'), PEN_DOWN_PACKET)[0], 503)
        # alpha still takes input and shows its screen
        alpha = self.hosts['alpha']
        before = len(pen_events(alpha))
        ws.send_json(type='pen', action='down', x=7, y=8, flags=1)
        ws.send_json(type='pen', action='up', x=7, y=8, flags=0)
        self.assertTrue(wait_until(lambda: len(pen_events(alpha)) >= before + 2))
        code, _, body = http(self.url('alpha', '/api/screen'))
        self.assertEqual(code, 200)
        run = subprocess.run([Build.paths.cli, '--via', self.gateway.base, 'status'],
                             capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 1)
        self.assertIn(b'handheld beta: not reached', run.stdout)
        self.assertIn(b'handheld alpha: answers', run.stdout)
        # beta comes back on its port: its session opens again, alpha's was never touched
        self.hosts['beta'] = HostOnPort(Build.paths, os.path.join(self.workdir, 'beta'), beta_port)
        self.assertTrue(wait_until(lambda: links(self.gateway).get('beta') == 'up', 15))
        self.assertEqual(lab_status(self.gateway)['alpha']['clients'], 1)
        self.assertEqual(post(self.url('beta', '/api/packet'), PEN_DOWN_PACKET)[0], 204)


class LabPaths(LabCase):
    def test_paths_that_name_no_handheld(self):
        cases = [('/h/gamma/api/status', 404), ('/h/Alpha/api/status', 404),
                 ('/h/%2e%2e/api/status', 404), ('/h/alpha%2f..%2f/api/status', 404),
                 ('/h//api/status', 404), ('/h/' + 'a' * 33 + '/api/status', 404),
                 ('/api/screen', 404), ('/api/packet', 404), ('/h/alpha/api/status', 200),
                 ('/', 200), ('/overview.js', 200)]
        for path, status in cases:
            with self.subTest(path):
                self.assertEqual(http(self.gateway.base + path)[0], status)
        code, headers, _ = http(self.gateway.base + '/h/alpha?x=1')
        self.assertEqual(code, 200)  # urllib follows the redirect to the page
        self.assertEqual(WebSocket(self.gateway.port, path='/ws').status, 404)
        self.assertEqual(WebSocket(self.gateway.port, path='/h/gamma/ws').status, 404)

    def test_other_sites_are_refused_on_every_handheld(self):
        for name in NAMES:
            with self.subTest(name):
                evil = dict(CLI_HEADERS, Origin='http://evil.example')
                self.assertEqual(post(self.url(name, '/api/packet'), PEN_DOWN_PACKET, evil)[0], 403)
                self.assertEqual(http(self.url(name, '/api/status'),
                                      headers={'Sec-Fetch-Site': 'cross-site'})[0], 403)
                ws = WebSocket(self.gateway.port, path='/h/%s/ws' % name,
                               headers={'Origin': 'http://evil.example'})
                self.assertEqual(ws.status, 403)
                ws.close()
                # A change without the gateway's own header is refused as well.
                self.assertEqual(http(self.url(name, '/api/packet'), 'POST', PEN_DOWN_PACKET)[0],
                                 403)


class LabToken(LabCase):
    token = 'lab-token-0123'

    def test_one_token_covers_every_handheld_and_the_overview(self):
        for path in ['/', '/api/status', '/h/alpha/', '/h/beta/api/status']:
            with self.subTest(path):
                self.assertEqual(http(self.gateway.base + path)[0], 401)
                self.assertEqual(http(self.gateway.base + path + '?token=' + self.token)[0], 200)
        self.assertEqual(WebSocket(self.gateway.port, path='/h/alpha/ws').status, 401)


class LabOptions(unittest.TestCase):
    def serve(self, *args):
        return subprocess.run([Build.paths.cli, 'serve', '--listen', '127.0.0.1:%d' % free_port()]
                              + list(args), capture_output=True, timeout=10)

    def test_bad_handheld_lists(self):
        workdir = tempfile.mkdtemp(prefix='kestrane-lab-')
        self.addCleanup(shutil.rmtree, workdir, True)
        bad_file = os.path.join(workdir, 'bad.txt')
        with open(bad_file, 'w') as f:
            f.write('# a lab\nalpha 127.0.0.1:9701\nbeta=nowhere\n')
        empty_file = os.path.join(workdir, 'empty.txt')
        with open(empty_file, 'w') as f:
            f.write('# nothing\n\n')
        too_many = []
        for i in range(33):
            too_many += ['--handheld', 'h%d=%d' % (i, 9000 + i)]
        cases = [(['--handheld', 'a=1', '--handheld', 'a=2'], b'two handhelds are named a'),
                 (['--handheld', 'Upper=1'], b"a handheld's name is"),
                 (['--handheld', '../x=1'], b"a handheld's name is"),
                 (['--handheld', 'a=1', '--handheld', '9710'], b'NAME=HOST:PORT'),
                 (['--handheld', 'a=99999'], b'handheld a: PORT or HOST:PORT'),
                 (['--handhelds', bad_file], b'line 3: handheld beta'),
                 (['--handhelds', empty_file], b'names no handheld'),
                 (['--handhelds', os.path.join(workdir, 'missing')], b'cannot read'),
                 (too_many, b'at most 32 handhelds')]
        for args, message in cases:
            with self.subTest(args[:4]):
                run = self.serve(*args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(message, run.stderr)

    def test_a_handhelds_file_makes_a_lab_that_a_mute_handheld_does_not_hold_up(self):
        workdir = tempfile.mkdtemp(prefix='kestrane-lab-')
        self.addCleanup(shutil.rmtree, workdir, True)
        os.mkdir(os.path.join(workdir, 'one'))
        host = Host(Build.paths, os.path.join(workdir, 'one'))
        self.addCleanup(host.stop)
        # 'mute' takes connections and never answers; 'two' refuses them.
        mute = socket.socket()
        mute.bind(('127.0.0.1', 0))
        mute.listen(64)
        self.addCleanup(mute.close)
        lab_file = os.path.join(workdir, 'lab.txt')
        with open(lab_file, 'w') as f:
            f.write('# the desk\n  mute   127.0.0.1:%d\n\none=127.0.0.1:%d\ntwo=127.0.0.1:%d\n'
                    % (mute.getsockname()[1], host.port, free_port()))
        gateway = Gateway(Build.paths, workdir, 1, args=['--handhelds', lab_file], wait_up=False)
        self.addCleanup(gateway.stop)
        self.assertTrue(wait_until(lambda: links(gateway).get('one') == 'up', 15), gateway.log())
        for _ in range(3):
            self.assertEqual(http(gateway.base + '/h/one/api/screen')[0], 200)
            self.assertEqual(post(gateway.base + '/h/one/api/packet', PEN_DOWN_PACKET)[0], 204)
            self.assertEqual(post(gateway.base + '/h/one/api/packet', PEN_UP_PACKET)[0], 204)
        self.assertIn(links(gateway)['two'], ('connecting', 'lost'))
        self.assertIn(links(gateway)['mute'], ('connecting', 'lost'))
        self.assertIn('serve: handheld two (127.0.0.1:', gateway.log())


if __name__ == '__main__':
    run_tests(sys.argv)
