"""A loopback relay between a desktop client and the handheld host that counts
the frame requests going through it, for the latency benchmarks: what the
handheld is asked, seen from outside both programs.

It forwards bytes unchanged in both directions. On the client's side it
reads the remote-API request (a 20-byte header, then the path, name and input
it announces) and after it the stream's messages (a 4-byte little-endian
length and the body); a one-byte body of 2 or 3 is a frame request, a 9-byte
one starting with 4 a pen-down. On the host's side it reads the 12-byte
response and then the replies: a body of more than the 16-byte frame header
carries a change."""

import os
import socket
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests',
                                'browser'))
from relay import pump  # noqa: E402

FRAME_REQUEST_CODES = (2, 3)
PEN_DOWN_CODE = 4
FRAME_HEADER_BYTES = 16


class LinkCounter:
    def __init__(self, host_port):
        self.host_port = host_port
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.requests = []          # monotonic times of the frame requests
        self.pen_downs = []         # ... of the pen-downs
        self.changes = []           # ... of the replies that carry a change
        self.closing = False
        threading.Thread(target=self._accept, daemon=True).start()

    def requests_between(self, start, end):
        with self.lock:
            return sum(1 for t in self.requests if start <= t < end)

    def first_change_after(self, start):
        with self.lock:
            later = [t for t in self.changes if t >= start]
        return later[0] if later else None

    def close(self):
        self.closing = True
        self.listener.close()

    def _accept(self):
        while not self.closing:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            server = socket.create_connection(('127.0.0.1', self.host_port))
            server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._upstream, args=(client, server), daemon=True).start()
            threading.Thread(target=self._downstream, args=(server, client), daemon=True).start()

    def _upstream(self, client, server):
        pending = b''
        header_left = None   # bytes of the remote-API request still to pass
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                server.sendall(data)
                pending += data
                if header_left is None:
                    if len(pending) < 20:
                        continue
                    path, name, size = struct.unpack_from('<HHI', pending, 12)
                    header_left = 20 + 2 * path + 2 * name + size
                if header_left:
                    taken = min(header_left, len(pending))
                    header_left -= taken
                    pending = pending[taken:]
                pending = self._count(pending)
        except OSError:
            pass
        pump(client, server)

    def _count(self, pending):
        while len(pending) >= 4:
            length = struct.unpack_from('<I', pending)[0]
            if len(pending) < 4 + length:
                break
            now = time.monotonic()
            with self.lock:
                if length == 1 and pending[4] in FRAME_REQUEST_CODES:
                    self.requests.append(now)
                elif length == 9 and pending[4] == PEN_DOWN_CODE:
                    self.pen_downs.append(now)
            pending = pending[4 + length:]
        return pending

    def _downstream(self, server, client):
        pending = b''
        header_left = None   # bytes of the remote-API response still to pass
        body_left = 0        # bytes of a reply body being skipped
        try:
            while True:
                data = server.recv(65536)
                if not data:
                    break
                client.sendall(data)
                if header_left is None:
                    pending += data
                    if len(pending) < 12:
                        continue
                    header_left = 12 + struct.unpack_from('<I', pending, 8)[0]
                    data, pending = pending, b''
                taken = min(header_left, len(data))
                header_left -= taken
                data = data[taken:]
                while data:
                    if body_left:
                        taken = min(body_left, len(data))
                        body_left -= taken
                        data = data[taken:]
                        continue
                    pending += data
                    data = b''
                    if len(pending) < 4:
                        break
                    length = struct.unpack_from('<I', pending)[0]
                    if length > FRAME_HEADER_BYTES:
                        with self.lock:
                            self.changes.append(time.monotonic())
                    data, pending, body_left = pending[4:], b'', length
        except OSError:
            pass
        pump(server, client)
