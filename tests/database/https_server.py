#!/usr/bin/env python3
"""The web server of the download tests, on 127.0.0.1 at a free port.

HTTPS with the certificate and key given, or plain HTTP with --plain. Prints "PORT <n>" once
it listens. Paths:
  /files/<name>            the file <name> of the served folder, with its length
  /redirect/<path>         302 to /<path> on this server
  /redirect-to/<url>       302 to <url>
  /slow                    a long body sent in small blocks until the client goes away
anything else answers 404 Not Found.

POST requests, the JSON calls of the maker's server, are answered from files of the served
folder, named after the last part of the path (the operation) and the request's "since" or
"offset" member when it has one: "<operation>-<key>.<n>" for the n-th such request, else
"<operation>-<key>", else "<operation>". A file holds the status code on its first line and
the body after it; a first line "HANG" keeps the request waiting without an answer. Every
request is appended to requests.log as one JSON line {"path": ..., "body": ...}.
/redirect/<path> and /redirect-to/<url> answer a POST with 307, which keeps the body.
"""
import argparse
import json
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(302, "Found")
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        path = self.path
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if path.startswith("/redirect/"):
            self.send_response(307, "Temporary Redirect")
            self.send_header("Location", "/" + path[len("/redirect/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/redirect-to/"):
            self.send_response(307, "Temporary Redirect")
            self.send_header("Location", path[len("/redirect-to/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        operation = os.path.basename(path.rstrip("/"))
        key = None
        try:
            request = json.loads(body.decode("utf-8"))
            for name in ("since", "offset"):
                if isinstance(request, dict) and name in request:
                    key = str(request[name])
        except (ValueError, UnicodeDecodeError):
            pass
        with self.server.lock:
            with open(os.path.join(self.server.root, "requests.log"), "a") as log:
                log.write(json.dumps({"path": path, "body": body.decode("latin-1")}) + "\n")
            counter = (operation, key)
            self.server.counts[counter] = self.server.counts.get(counter, 0) + 1
            number = self.server.counts[counter]
        names = [operation]
        if key is not None:
            names = ["%s-%s.%d" % (operation, key, number), "%s-%s" % (operation, key)] + names
        for name in names:
            full = os.path.join(self.server.root, os.path.basename(name))
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    first, _, rest = f.read().partition(b"\n")
                if first.strip() == b"HANG":
                    time.sleep(120)
                    return
                self.answer(int(first.strip()), rest)
                return
        self.answer(404, b'{"ok":false,"error":"no answer"}')

    def do_GET(self):
        path = self.path
        if path.startswith("/files/"):
            name = os.path.basename(path[len("/files/"):])
            full = os.path.join(self.server.root, name)
            if not os.path.isfile(full):
                self.send_error(404, "Not Found")
                return
            with open(full, "rb") as f:
                data = f.read()
            self.send_response(200, "OK")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif path.startswith("/redirect/"):
            self.redirect("/" + path[len("/redirect/"):])
        elif path.startswith("/redirect-to/"):
            self.redirect(path[len("/redirect-to/"):])
        elif path == "/slow":
            block = b"x" * 16384
            self.send_response(200, "OK")
            self.send_header("Content-Length", str(len(block) * 100000))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(block)
                    self.wfile.flush()
                    time.sleep(0.02)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                return
        else:
            self.send_error(404, "Not Found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.lock = threading.Lock()
    server.counts = {}
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
