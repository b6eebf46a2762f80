"""Support for the gateway's integration tests: the handheld host (the
end-to-end harness's Host), `kestrane-cli serve` in front of it, a raw
WebSocket client, a PNG decoder and HTTP helpers.

Every process is started here and stopped by its own process id."""

import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))

from harness import (Failure, Host, displayed_low, free_port, stop_process,  # noqa: E402,F401
                     wait_for)

PEN_DOWN, PEN_UP = 0x8003, 0x8005   # the host's mouse_event flags; a move logs as PEN_DOWN
# What the gateway's own clients send with every request that changes anything.
CLI_HEADERS = {'X-Kestrane-Client': 'gateway-test'}


class Paths:
    def __init__(self, native_build):
        native_build = os.path.abspath(native_build)
        self.host = os.path.join(native_build, 'handheld', 'kestrane-handheld')
        self.cli = os.path.join(native_build, 'cli', 'kestrane-cli')


def http(url, method='GET', body=None, headers=None, timeout=10):
    """(status, headers, body); never raises for an HTTP status."""
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def post(url, body, headers=None):
    """A POST as the CLI makes it: (status, headers, body)."""
    return http(url, 'POST', body, dict(CLI_HEADERS, **(headers or {})))


def packet(code, param, data):
    """A CommandPacket's 9 bytes."""
    return struct.pack('<BII', code, param, data)


class SlowAttack:
    """`count` clients on `source` (a loopback address) that each send a request
    head a byte every `gap` seconds, connecting again whenever the gateway
    closes them; or, with `idle`, that each make one request and then hold the
    kept-alive connection open, opening another when it is closed. They stop
    by themselves after `seconds` at most, or at stop()."""

    def __init__(self, port, count, source='127.0.0.1', idle=False, gap=1.0, seconds=20):
        self.port, self.source, self.idle, self.gap = port, source, idle, gap
        self.deadline = time.monotonic() + seconds
        self.stopping = threading.Event()
        self.connections = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._client, daemon=True) for _ in range(count)]
        for thread in self.threads:
            thread.start()

    def _over(self):
        return self.stopping.is_set() or time.monotonic() > self.deadline

    def _client(self):
        head = ('GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Pad: %s\r\n\r\n'
                % (self.port, 'x' * 40)).encode()
        while not self._over():
            try:
                with socket.create_connection(('127.0.0.1', self.port), timeout=2,
                                              source_address=(self.source, 0)) as s:
                    with self.lock:
                        self.connections += 1
                    if self.idle:
                        s.sendall(head)
                        s.recv(65536)  # the answer; the connection then stays open, idle
                        s.settimeout(0.5)
                        while not self._over():
                            try:
                                if s.recv(1) == b'':
                                    break  # closed by the gateway
                            except TimeoutError:
                                pass
                    else:
                        for i in range(len(head)):
                            if self._over():
                                break
                            s.sendall(head[i:i + 1])
                            self.stopping.wait(self.gap)
            except OSError:
                self.stopping.wait(0.05)

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(5)


class HostOnPort(Host):
    """A handheld host on a given port: the same handheld coming back."""

    def __init__(self, paths, workdir, port):
        self.workdir = workdir
        self.event_log = os.path.join(workdir, 'events.log')
        self.dump = os.path.join(workdir, 'screen.ppm')
        args = [paths.host, '--port', str(port), '--event-log', self.event_log, '--dump',
                self.dump, '--fixed-time', '2024-05-01T09:30Z']
        self.log = open(os.path.join(workdir, 'host.log'), 'ab')
        self.process = subprocess.Popen(args, stdout=self.log, stderr=self.log)
        self.port = port
        if not wait_for(lambda: _listening(port), 10):
            self.stop()
            raise Failure('the handheld host did not start again (see %s)' % self.log.name)


def _listening(port):
    try:
        socket.create_connection(('127.0.0.1', port), timeout=1).close()
        return True
    except OSError:
        return False


class Gateway:
    """kestrane-cli serve on a free loopback port (or `listen`), in front of `host_port`."""

    def __init__(self, paths, workdir, host_port, args=(), listen=None, wait_up=True):
        self.listen = listen or '127.0.0.1:%d' % free_port()
        self.port = int(self.listen.rsplit(':', 1)[1])
        self.workdir = workdir
        self.output = os.path.join(workdir, 'gateway.out')
        command = [paths.cli, 'serve', '--listen', self.listen,
                   '--recordings', os.path.join(workdir, 'recordings')] + list(args)
        env = dict(os.environ, KESTRANE_HANDHELD='127.0.0.1:%d' % host_port)
        # A small quarantine under AddressSanitizer, so that the gateway's resident
        # size shows what it holds rather than what it freed (ignored otherwise).
        env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'),
                                                     'quarantine_size_mb=1']))
        with open(self.output, 'ab') as out:
            self.process = subprocess.Popen(command, env=env, stdout=out, stderr=out, cwd=workdir)
        self.base = 'http://127.0.0.1:%d' % self.port
        if wait_up and not wait_for(lambda: self.link() == 'up', 15, 0.1):
            self.stop()
            raise Failure('the gateway did not come up:\n' + self.log())

    def log(self):
        with open(self.output, errors='replace') as f:
            return f.read()

    def status(self, headers=None):
        """The status, or None (not up yet, or refused)."""
        try:
            code, _, body = http(self.base + '/api/status', headers=headers)
        except OSError:
            return None
        return json.loads(body) if code == 200 else None

    def link(self):
        if self.process.poll() is not None:
            raise Failure('the gateway ended with %s:\n%s' % (self.process.returncode, self.log()))
        status = self.status()
        return status and status['link']

    def rss_kib(self):
        with open('/proc/%d/status' % self.process.pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
        return 0

    def stop(self):
        stop_process(self.process)


class Build:
    """The native build the tests run against (run_tests sets it)."""
    paths = None


class GatewayCase(unittest.TestCase):
    host_extra = ()
    gateway_args = ()

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix='kestrane-gateway-')
        cls.host = Host(Build.paths, cls.workdir, extra=cls.host_extra)
        cls.gateway = Gateway(Build.paths, cls.workdir, cls.host.port, args=cls.gateway_args)

    @classmethod
    def tearDownClass(cls):
        cls.gateway.stop()
        cls.host.stop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def viewer(self, **kwargs):
        ws = WebSocket(self.gateway.port, **kwargs)
        self.assertEqual(ws.status, 101)
        self.addCleanup(ws.close)
        return ws

    def joined(self):
        """A viewer past its hello and first whole-screen update; (socket, hello)."""
        ws = self.viewer()
        hello = ws.recv_json()
        ws.recv_update()
        return ws, hello


def run_tests(argv):
    """argv: the script, NATIVE_BUILD, then unittest's arguments."""
    Build.paths = Paths(argv[1])
    unittest.main(argv=[argv[0]] + argv[2:], verbosity=2)


class Closed(Exception):
    def __init__(self, code):
        super().__init__('closed with %s' % code)
        self.code = code


class WebSocket:
    """A minimal client: text and binary messages, close codes, no extensions."""

    def __init__(self, port, path='/ws', headers=None, timeout=5, receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:  # a small window makes a reader that stops felt at once
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(timeout)
        self.sock.connect(('127.0.0.1', port))
        key = base64.b64encode(os.urandom(16)).decode()
        headers = dict({'Host': '127.0.0.1:%d' % port}, **(headers or {}))
        lines = ['GET %s HTTP/1.1' % path, 'Upgrade: websocket', 'Connection: Upgrade',
                 'Sec-WebSocket-Key: ' + key, 'Sec-WebSocket-Version: 13']
        lines += ['%s: %s' % item for item in headers.items()]
        self.sock.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b' ', 2)[1]) if head else 0
        self.buffer = b''

    def _exact(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed(None)
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def send(self, payload, opcode=None):
        if isinstance(payload, str):
            payload, opcode = payload.encode(), opcode or 1
        opcode = opcode or 2
        mask = os.urandom(4)
        header = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack('>H', n)
        else:
            header += bytes([0x80 | 127]) + struct.pack('>Q', n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send_json(self, **fields):
        self.send(json.dumps(fields))

    def recv(self):
        """(opcode, payload) of the next text or binary message; Closed on a close."""
        message, first = b'', None
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack('>H', self._exact(2))[0]
            elif n == 127:
                n = struct.unpack('>Q', self._exact(8))[0]
            payload = self._exact(n)
            opcode = b0 & 0x0F
            if opcode == 8:
                raise Closed(struct.unpack('>H', payload[:2])[0] if len(payload) >= 2 else None)
            if opcode == 9:
                self.send(payload, 10)
                continue
            if opcode == 10:
                continue
            first = first if opcode == 0 else opcode
            message += payload
            if b0 & 0x80:
                return first, message

    def recv_json(self):
        while True:
            opcode, payload = self.recv()
            if opcode == 1:
                return json.loads(payload)

    def recv_update(self):
        """The next screen update: (x, y, w, h, generation, rgb bytes)."""
        while True:
            opcode, payload = self.recv()
            if opcode == 2:
                x, y, w, h, generation = struct.unpack('<HHHHI', payload[:12])
                width, height, rgb = decode_png(payload[12:])
                if (width, height) != (w, h):
                    raise Failure('update %dx%d holds a %dx%d picture' % (w, h, width, height))
                return x, y, w, h, generation, rgb

    def closed_code(self, timeout=5):
        """Reads until the server closes; its close code (None: closed without one)."""
        self.sock.settimeout(timeout)
        try:
            while True:
                self.recv()
        except Closed as closed:
            return closed.code
        except (ConnectionResetError, BrokenPipeError):
            return None

    def close(self):
        self.sock.close()


def decode_png(data):
    """(width, height, rgb bytes) of an 8-bit RGB, non-interlaced PNG."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Failure('not a PNG')
    at, idat, width, height = 8, b'', 0, 0
    while at < len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if (depth, colour, interlace) != (8, 2, 0):
                raise Failure('PNG is not 8-bit RGB')
        elif kind == b'IDAT':
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, b''.join(rows)


def widen_high(rgb565):
    r, g, b = rgb565 >> 11, (rgb565 >> 5) & 63, rgb565 & 31
    return bytes(((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)))


def screen_rgb(values):
    """The RGB bytes the gateway should show for a High screen of RGB565 values."""
    return b''.join(widen_high(v) for v in values)


def screen_rgb_low(values):
    """The RGB bytes the gateway should show for that screen in the 16-colour mode."""
    return b''.join(bytes(displayed_low(v)) for v in values)


class Canvas:
    """What a browser draws: the updates painted one over another."""

    def __init__(self):
        self.rgb = bytearray(240 * 320 * 3)

    def paint(self, update):
        x, y, w, h, _, rgb = update
        for row in range(h):
            at = ((y + row) * 240 + x) * 3
            self.rgb[at:at + w * 3] = rgb[row * w * 3:(row + 1) * w * 3]


def pen_events(host):
    """The host's mouse_event lines as (flags, x, y)."""
    events = []
    for line in host.events():
        if line.startswith('mouse_event'):
            fields = dict(part.split('=') for part in line.split()[1:])
            events.append((int(fields['flags'], 16), int(fields['x']), int(fields['y'])))
    return events


def key_events(host):
    """The host's keybd_event lines as (vk, up)."""
    events = []
    for line in host.events():
        if line.startswith('keybd_event'):
            fields = dict(part.split('=') for part in line.split()[1:])
            events.append((int(fields['vk'], 16), bool(int(fields['flags'], 16) & 2)))
    return events


def wait_until(predicate, timeout=10):
    return wait_for(predicate, timeout, 0.05)
