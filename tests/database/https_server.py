#!/usr/bin/env python3
"""The web server of the download tests, on 127.0.0.1 at a free port.

HTTPS with the certificate and key given, or plain HTTP with --plain. Prints "PORT <n>" once
it listens. Paths:
  /files/<name>            the file <name> of the served folder, with its length
  /redirect/<path>         302 to /<path> on this server
  /redirect-to/<url>       302 to <url>
  /slow                    a long body sent in small blocks until the client goes away
anything else answers 404 Not Found.
"""
import argparse
import http.server
import os
import ssl
import sys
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
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
