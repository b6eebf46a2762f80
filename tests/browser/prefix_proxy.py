"""A gateway served under a path prefix, as one gateway serving several
handhelds serves each page at /h/NAME/: a request for PREFIX + path goes to
the gateway as /path. A request outside the prefix (an address the page did
not make relative to its own) is noted and answered 404 by the gateway."""

import socket
import threading

from relay import pump

OUTSIDE = b'/outside-the-prefix'


class PrefixProxy:
    def __init__(self, gateway_port, prefix='/h/test/'):
        self.gateway_port = gateway_port
        self.prefix = prefix.encode()
        self.outside = []   # the paths asked for outside the prefix
        self.inside = []    # the paths, as the gateway got them
        self.listener = socket.create_server(('127.0.0.1', 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def url(self, rest=''):
        return 'http://127.0.0.1:%d%s%s' % (self.port, self.prefix.decode(), rest)

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        upstream = socket.create_connection(('127.0.0.1', self.gateway_port))
        threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
        pending = b''
        try:
            while True:
                while b'\r\n\r\n' not in pending:
                    data = client.recv(65536)
                    if not data:
                        return
                    pending += data
                head, pending = pending.split(b'\r\n\r\n', 1)
                lines = head.split(b'\r\n')
                lines[0] = self.rewrite(lines[0])
                upstream.sendall(b'\r\n'.join(lines) + b'\r\n\r\n')
                if any(line.lower().startswith(b'upgrade:') for line in lines[1:]):
                    upstream.sendall(pending)
                    pump(client, upstream)   # a WebSocket: its frames pass as they are
                    return
                length = 0
                for line in lines[1:]:
                    if line.lower().startswith(b'content-length:'):
                        length = int(line.split(b':', 1)[1])
                while len(pending) < length:
                    data = client.recv(65536)
                    if not data:
                        return
                    pending += data
                upstream.sendall(pending[:length])
                pending = pending[length:]
        except OSError:
            pass
        finally:
            for s in (client, upstream):
                s.close()

    def rewrite(self, request_line):
        method, target, version = request_line.split(b' ', 2)
        if target.startswith(self.prefix):
            target = b'/' + target[len(self.prefix):]
            self.inside.append(target.decode())
        else:
            self.outside.append(target.decode())
            target = OUTSIDE
        return b' '.join((method, target, version))

    def close(self):
        self.listener.close()

