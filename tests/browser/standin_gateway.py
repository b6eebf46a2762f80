#!/usr/bin/env python3
"""A small stand-in for `kestrane-cli serve`, for working on the page alone:
serves cli/gateway/web, the skin bitmaps and the layout, and on /ws sends a
hello and one whole-screen test picture, then logs every message the page
sends. GET /_messages returns that log as JSON.

    tests/browser/standin_gateway.py [--port N]"""

import argparse
import base64
import hashlib
import json
import os
import socketserver
import struct
import sys
import threading
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
WEB = os.path.join(ROOT, 'cli', 'gateway', 'web')
SKIN = os.path.join(ROOT, 'viewer', 'resources')
WS_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'

LAYOUT = {
    'screen': {'width': 240, 'height': 320},
    'skin': {'screenX': 53, 'screenY': 70, 'width': 343, 'height': 536, 'pieces': [
        {'name': 'top', 'x': 0, 'y': 0, 'w': 343, 'h': 70},
        {'name': 'left', 'x': 0, 'y': 70, 'w': 53, 'h': 325},
        {'name': 'right', 'x': 292, 'y': 70, 'w': 50, 'h': 325},
        {'name': 'bottom', 'x': 0, 'y': 395, 'w': 341, 'h': 141}]},
    'hotSpots': [dict(zip(('x', 'y', 'w', 'h', 'key'), s)) for s in [
        (261, 15, 15, 15, 0), (64, 423, 23, 23, 193), (102, 415, 23, 23, 194),
        (225, 415, 23, 23, 195), (259, 423, 23, 23, 196), (153, 420, 43, 20, 38),
        (153, 495, 43, 20, 40), (116, 446, 24, 46, 37), (203, 446, 24, 46, 39),
        (153, 447, 44, 40, 134), (0, 50, 18, 39, 197)]],
    'specialKeys': [134, 192, 193, 194, 195, 196, 197, 198], 'windowsKey': 91,
}


def png(width, height, pixel):
    rows = b''.join(b'\0' + bytes(c for x in range(width) for c in pixel(x, y))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows))
            + chunk(b'IEND', b''))


def test_picture(x, y):
    return ((x * 255) // 239, (y * 255) // 319, 128 if (x // 20 + y // 20) % 2 else 32)


SCREEN_PNG = png(240, 320, test_picture)
MESSAGES = []
LOCK = threading.Lock()


def ws_frame(opcode, payload):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack('>H', n)
    else:
        head += bytes([127]) + struct.pack('>Q', n)
    return head + payload


def ws_read(stream):
    head = stream.read(2)
    if len(head) < 2:
        return None, None
    opcode, n = head[0] & 0x0F, head[1] & 0x7F
    if n == 126:
        n = struct.unpack('>H', stream.read(2))[0]
    elif n == 127:
        n = struct.unpack('>Q', stream.read(8))[0]
    mask = stream.read(4) if head[1] & 0x80 else b'\0\0\0\0'
    data = bytes(b ^ mask[i % 4] for i, b in enumerate(stream.read(n)))
    return opcode, data


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, kind, code=200):
        self.send_response(code)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split('?')[0]
        kinds = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'}
        name = 'index.html' if path == '/' else path[1:]
        if name in os.listdir(WEB):
            with open(os.path.join(WEB, name), 'rb') as f:
                self.reply(f.read(), kinds[os.path.splitext(name)[1]])
        elif path.startswith('/skin/') and path[6:-4] in ('top', 'left', 'right', 'bottom'):
            with open(os.path.join(SKIN, 'kestrane_%s.bmp' % path[6:-4]), 'rb') as f:
                self.reply(f.read(), 'image/bmp')
        elif path == '/api/layout':
            self.reply(json.dumps(LAYOUT).encode(), 'application/json')
        elif path == '/api/recordings':
            self.reply(b'["demo.rec"]', 'application/json')
        elif path == '/api/screenshot.png':
            self.reply(SCREEN_PNG, 'image/png')
        elif path == '/_messages':
            with LOCK:
                self.reply(json.dumps(MESSAGES).encode(), 'application/json')
        elif path == '/ws':
            self.websocket()
        else:
            self.reply(b'not found', 'text/plain', 404)

    def websocket(self):
        accept = base64.b64encode(hashlib.sha1(
            (self.headers['Sec-WebSocket-Key'] + WS_GUID).encode()).digest()).decode()
        self.send_response(101)
        self.send_header('Upgrade', 'websocket')
        self.send_header('Connection', 'Upgrade')
        self.send_header('Sec-WebSocket-Accept', accept)
        self.end_headers()
        state = {'link': 'up', 'mode': 'high', 'clients': 1, 'controller': 1, 'recording': False,
                 'playing': False, 'generation': 1, 'version': '0.0.0'}
        hello = dict(state, type='hello', id=1, control=True)
        self.wfile.write(ws_frame(1, json.dumps(hello).encode()))
        self.wfile.write(ws_frame(2, struct.pack('<HHHHI', 0, 0, 240, 320, 1) + SCREEN_PNG))
        self.wfile.flush()
        while True:
            opcode, data = ws_read(self.rfile)
            if opcode is None or opcode == 8:
                return
            if opcode == 1:
                with LOCK:
                    MESSAGES.append(json.loads(data))


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--port', type=int, default=9720)
    args = parser.parse_args()
    server = Server(('127.0.0.1', args.port), Handler)
    print('http://127.0.0.1:%d/' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    socketserver.TCPServer.allow_reuse_address = True
    sys.exit(main())
