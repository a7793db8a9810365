#!/usr/bin/env python3
"""An update FTP server for the tests, on 127.0.0.1 only. Usage: ftp_server.py ROOT MODE; prints
the port. The account is "VantrelUpdate" with the password "pw-test". Modes: plain; short (the
size reported is larger than the file, as when a transfer breaks off); slow (a few KiB a second,
to cancel during the transfer)."""
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, mode = sys.argv[1], sys.argv[2]
authorizer = DummyAuthorizer()
authorizer.add_user("VantrelUpdate", "pw-test", root, perm="elr")


class Handler(FTPHandler):
    def ftp_SIZE(self, path):
        if mode == "short":
            self.respond("213 %d" % (10 * 1024 * 1024))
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
deadline = time.time() + 60  # never outlives the test by much
while time.time() < deadline:
    server.serve_forever(timeout=0.5, blocking=False)
    time.sleep(0.01)
