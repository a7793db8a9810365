#!/usr/bin/env python3
"""A version service for the tests, on 127.0.0.1 only: HTTPS with the certificate given, one reply
per mode. Usage: version_server.py CERT KEY MODE [BODY]; prints the port it listens on.
Modes: json (BODY as the reply), notfound (404), endless (headers, then nothing more), redirect
(302 to elsewhere with BODY as its body)."""
import http.server
import ssl
import sys
import time

cert, key, mode = sys.argv[1], sys.argv[2], sys.argv[3]
body = sys.argv[4].encode() if len(sys.argv) > 4 else b""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/api/version/VantrelImageEditor" or mode == "notfound":
            self.send_error(404)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:1/elsewhere")
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body) if mode == "json" else 1000))
        self.end_headers()
        if mode == "json":
            self.wfile.write(body)
        else:
            time.sleep(30)  # a reply that never ends; the client gives up first

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.timeout = 1
deadline = time.time() + 60  # never outlives the test by much
while time.time() < deadline:
    server.handle_request()
