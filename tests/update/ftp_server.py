#!/usr/bin/env python3
"""An update FTP server for the tests, on 127.0.0.1 only. Usage: ftp_server.py ROOT MODE; prints
the port. The account is "VantrelUpdate" with the password "pw-test". Modes: plain; short (the
size reported is larger than the file, as when a transfer breaks off); long (the size reported is
smaller than the file); nosize (no size is reported); slow (a few KiB a second, to cancel during
the transfer); stall (64 KiB, then nothing for 20 s); mute (takes the connection and never says a
word)."""
import socket
import sys
import time

root, mode = sys.argv[1], sys.argv[2]
deadline = time.time() + 60  # never outlives the test by much

if mode == "mute":
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    listener.settimeout(0.5)
    print(listener.getsockname()[1], flush=True)
    held = []
    while time.time() < deadline:
        try:
            held.append(listener.accept()[0])
        except socket.timeout:
            pass
    sys.exit(0)

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

authorizer = DummyAuthorizer()
authorizer.add_user("VantrelUpdate", "pw-test", root, perm="elr")


class StallingFile:
    """The first 64 KiB of a file, then a long silence (the whole server waits with it)."""

    def __init__(self, f):
        self.f = f
        self.sent = 0

    def read(self, n):
        if self.sent >= 64 * 1024:
            time.sleep(20)
            return b""
        data = self.f.read(min(n, 64 * 1024 - self.sent))
        self.sent += len(data)
        return data

    def __getattr__(self, name):
        return getattr(self.f, name)


class FS(AbstractedFS):
    def open(self, filename, mode_):
        f = super().open(filename, mode_)
        return StallingFile(f) if mode == "stall" else f


class Handler(FTPHandler):
    use_sendfile = False  # every byte through the file object above
    abstracted_fs = FS

    def ftp_SIZE(self, path):
        if mode == "short":
            self.respond("213 %d" % (10 * 1024 * 1024))
            return
        if mode == "long":
            self.respond("213 %d" % (100 * 1024))
            return
        if mode == "nosize":
            self.respond("502 Command not implemented.")
            return
        return super().ftp_SIZE(path)


Handler.authorizer = authorizer
if mode == "slow":
    dtp = ThrottledDTPHandler
    dtp.write_limit = 8192  # what the server sends
    Handler.dtp_handler = dtp
Handler.passive_ports = range(40000, 40200)
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
while time.time() < deadline:
    server.serve_forever(timeout=0.5, blocking=False)
    time.sleep(0.01)
