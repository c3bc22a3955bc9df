"""The HTTP client's test server.

Listens on 127.0.0.1 at a port the system picks and prints one line: that
port, then a port that was bound and closed again (nothing listens there).
With --cert and --key it speaks TLS. It exits by itself after --lifetime
seconds, so a test that never stops it leaves nothing behind.

Routes (any method unless said otherwise):
  /text              "hello" CR LF "world" LF as text
  /lines             a CR LF b LF LF c
  /bytes             bytes that are no UTF-8
  /status/N          status N with a short body
  /headers           repeated, tight and padded header lines
  /bad-header        a header value that is no UTF-8
  /redirect/N?to=U   status N with Location U (relative or absolute)
  /loop              redirects to itself without end
  /echo, /echo/...   the request as text: "path: P", "method: M", every
                     header line as received, then "body: " and the body in
                     hex
  /slow              a body trickled out over about a second and a half
  /big?n=N           N bytes
  /endless-headers   header lines without end, until the client gives up
  /drop              promises 100 bytes, sends 10 and drops the connection
  /close             closes without answering
  /count             how many requests came before this one (not counting
                     /count itself)
  /body, /body/...   the bytes of ?hex=H, else the UTF-8 of ?text=T, as
                     application/octet-stream whatever the path ends in
  /todos             a small JSON API kept in memory, for the guide and the
                     examples: GET lists the items; POST of {"title": T}
                     adds one and answers it with status 201; a body that is
                     no such JSON object answers 400 with {"error": ...}
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

seen = 0
seen_lock = threading.Lock()
todos = [{"id": 1, "title": "Buy milk", "done": False}, {"id": 2, "title": "Write the report", "done": True}]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # Every method, including ones no standard names, comes to one place.
    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.answer
        raise AttributeError(name)

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def reply(self, status, body, headers=(), content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.raw(body)
        self.close_connection = True

    def request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def todo_answer(self, body):
        if self.command != "POST":
            self.reply(200, json.dumps(todos).encode(), content_type="application/json")
            return
        try:
            item = json.loads(body.decode("utf-8"))
            title = item["title"]
            if not isinstance(title, str):
                raise ValueError
        except (ValueError, KeyError, TypeError, UnicodeDecodeError):
            self.reply(400, b'{"error": "expected {\\"title\\": text}"}', content_type="application/json")
            return
        with seen_lock:
            new = {"id": len(todos) + 1, "title": title, "done": False}
            todos.append(new)
        self.reply(201, json.dumps(new).encode(), content_type="application/json")

    def answer(self):
        global seen
        parts = urlsplit(self.path)
        path, query = parts.path, parse_qs(parts.query)
        if path != "/count":
            with seen_lock:
                seen += 1
        body = self.request_body()
        if path == "/text":
            self.reply(200, b"hello\r\nworld\n")
        elif path == "/lines":
            self.reply(200, b"a\r\nb\n\nc")
        elif path == "/bytes":
            self.reply(200, b"ok\xff\xfe\x00", content_type="application/octet-stream")
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, ("status %d" % code).encode())
        elif path == "/headers":
            self.raw(b"HTTP/1.1 200 OK\r\n"
                     b"Set-Cookie: a=1\r\n"
                     b"X-Tight:value\r\n"
                     b"X-Padded: \t padded value \t \r\n"
                     b"Set-Cookie: b=2\r\n"
                     b"Content-Type: text/plain\r\n"
                     b"Content-Length: 2\r\n"
                     b"Connection: close\r\n\r\nok")
            self.close_connection = True
        elif path == "/bad-header":
            self.raw(b"HTTP/1.1 200 OK\r\nX-Bad: caf\xe9\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
            self.close_connection = True
        elif path.startswith("/redirect/"):
            code = int(path[len("/redirect/"):])
            self.reply(code, b"moved", headers=[("Location", query["to"][0])])
        elif path == "/loop":
            self.reply(302, b"again", headers=[("Location", "/loop")])
        elif path == "/echo" or path.startswith("/echo/"):
            lines = [b"path: " + self.path.encode("latin-1"), b"method: " + self.command.encode("latin-1")]
            lines += [(name + ": " + value).encode("latin-1") for name, value in self.headers.items()]
            lines.append(b"body: " + body.hex().encode())
            self.reply(200, b"\n".join(lines) + b"\n")
        elif path == "/slow":
            pieces = [b"piece %d\n" % i for i in range(6)]
            self.send_response(200)
            self.send_header("Content-Length", str(sum(len(p) for p in pieces)))
            self.send_header("Connection", "close")
            self.end_headers()
            for piece in pieces:
                self.raw(piece)
                time.sleep(0.25)
            self.close_connection = True
        elif path == "/todos":
            self.todo_answer(body)
        elif path == "/typed":
            # The body given, under the media type given.
            self.reply(200, query["body"][0].encode(), content_type=query["type"][0])
        elif path == "/big":
            n = int(query["n"][0])
            self.reply(200, b"x" * n, content_type="application/octet-stream")
        elif path == "/endless-headers":
            self.raw(b"HTTP/1.1 200 OK\r\n")
            try:
                for i in range(10 ** 7):
                    self.raw(b"X-Endless-%d: %s\r\n" % (i, b"v" * 64))
            except OSError:
                pass  # the client stopped reading and closed
            self.close_connection = True
        elif path == "/drop":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            self.drop()
        elif path == "/close":
            self.drop()
        elif path == "/count":
            self.reply(200, str(seen).encode())
        elif path == "/body" or path.startswith("/body/"):
            if "hex" in query:
                data = bytes.fromhex(query["hex"][0])
            else:
                data = query.get("text", [""])[0].encode()
            self.reply(200, data, content_type="application/octet-stream")
        else:
            self.reply(404, b"no such route")

    def drop(self):
        # A reset, not an orderly close: the client sees the answer cut off.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.connection.close()
        self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (a failed TLS check) is expected


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake happens in the request's thread, so a client that
        # refuses the certificate never holds up the others.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Timer(args.lifetime, os._exit, [0]).start()
    print(server.server_address[1], closed_port(), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
