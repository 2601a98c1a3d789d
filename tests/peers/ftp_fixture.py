#!/usr/bin/python3
"""FTP peers for the client tests, on 127.0.0.1 only.

Three listeners in one process:
  --port          a plain pyftpdlib server (user/password given on the line)
  --fixture-port  a server that misbehaves on purpose; the user name picks
                  the fault, the password is the same as the plain server's
  --banner-port   a server whose banner is a 421 refusal
  --tls-port      the plain server's files and login with explicit TLS
  --tls-wrong-port  the same with a certificate for another host name
"""
import argparse
import os
import stat
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import AsyncChat, IOLoop
from pyftpdlib.servers import FTPServer


def _del_own_channel(self, map=None):
    """A closed connection unregisters its descriptor only while the loop
    still holds it for this connection. A TLS connection finishes closing
    after its socket is gone; by then a new connection may have the same
    descriptor number, and unregistering it would leave that connection
    unanswered for good (seen as a TLS handshake that never ends)."""
    if self._fileno is not None and self.ioloop.socket_map.get(self._fileno) is self:
        self.ioloop.unregister(self._fileno)


AsyncChat.del_channel = _del_own_channel

FAULTS = ("split", "barelf", "multibody", "idle421", "overlong", "stall", "drop", "trickle", "stallretr", "pasv5",
          "shortsize", "longsize", "ctlreply", "as400")

# RETR with the faults below sends PACED_CHUNKS blocks of PACED_BYTES bytes,
# whatever file is named: "trickle" waits TRICKLE_GAP seconds before each
# block, "stallretr" sends one block, then pauses STALL_PAUSE seconds.
PACED_CHUNKS = 8
PACED_BYTES = 100
TRICKLE_GAP = 0.4
STALL_PAUSE = 6.0


class PacedDTPHandler(DTPHandler):
    """A data channel that sleeps between the blocks it is given.

    pyftpdlib's data channel asks for write events at its first push and
    keeps them until it closes: its own transfers have a producer with more
    to send until the end. Between two paced blocks the socket is writable
    with nothing to write, so the level-triggered poll returns at once, over
    and over, and the process spins a whole core for the length of the gap.
    With its queue empty the channel asks for no events at all; the loop
    still reports an error or hang-up, the only events it acted on in a gap
    before. (Read events would spin as well once the client closes: a
    sending channel never reads the end of its stream.) The next push asks
    for write events again."""

    def initiate_send(self):
        DTPHandler.initiate_send(self)
        if not self._closed and not self.producer_fifo:
            self.modify_ioloop_events(0)

    def close_when_done(self):
        # The mark that ends the transfer is queued without a send; the loop
        # sends it (and closes) on the next write event, as it did while the
        # channel never dropped them.
        DTPHandler.close_when_done(self)
        if not self._closed:
            self.modify_ioloop_events(self.ioloop.WRITE)


class FaultyHandler(FTPHandler):
    """Faults start after the login, so the client can always log in."""

    fault = None

    def ftp_PASS(self, line):
        FTPHandler.ftp_PASS(self, line)
        if not self.authenticated:
            return
        self.fault = self.username
        if self.fault in ("trickle", "stallretr"):
            self.dtp_handler = PacedDTPHandler
        if self.fault == "split":
            # One byte per send, so replies arrive cut at every byte.
            self.ac_out_buffer_size = 1
        elif self.fault == "idle421":
            self.ioloop.call_later(0.3, self._idle_timeout)

    def _idle_timeout(self):
        if not self._closed:
            self.push("421 Timeout.\r\n")
            self.close_when_done()

    def push(self, s):
        if self.fault == "barelf":
            s = s.replace("\r\n", "\n")
        FTPHandler.push(self, s)

    def ftp_PWD(self, line):
        if self.fault == "multibody":
            self.push('257-Body follows\r\n100 files\r\n257-still the body\r\n 257 indented\r\n')
            self.respond('257 "/" is the current directory.')
        elif self.fault == "overlong":
            self.push("257 " + "x" * 5000)  # and never a line end
        elif self.fault == "stall":
            pass
        elif self.fault == "drop":
            self.close()
        else:
            FTPHandler.ftp_PWD(self, line)

    def ftp_SITE_CHMOD(self, path, mode):
        if self.fault != "ctlreply":
            return FTPHandler.ftp_SITE_CHMOD(self, path, mode)
        # A refusal whose body holds a lone CR and a NUL.
        self.push("550-Refused\r\nsecond\rline with \x00 NUL\r\n")
        self.respond("550 End of refusal.")

    def ftp_LIST(self, path):
        if self.fault != "as400":
            return FTPHandler.ftp_LIST(self, path)
        # An AS/400 IFS listing: "*DIR" folders whose names end in "/",
        # "*STMF" files, dates as MM/DD/YY.
        try:
            names = sorted(self.run_as_current_user(self.fs.listdir, path))
            lines = []
            for name in names:
                info = self.run_as_current_user(self.fs.lstat, os.path.join(path, name))
                folder = stat.S_ISDIR(info.st_mode)
                if not folder and not stat.S_ISREG(info.st_mode):
                    continue
                when = time.strftime("%m/%d/%y %H:%M:%S", time.localtime(info.st_mtime))
                lines.append("PEP %15d %s %-10s%s\r\n"
                             % (info.st_size, when, "*DIR" if folder else "*STMF", name + ("/" if folder else "")))
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return None
        self.push_dtp_data("".join(lines).encode("utf-8"), cmd="LIST")
        return path

    def ftp_PASV(self, line):
        if self.fault == "pasv5":
            # Five numbers: no port can be made of them.
            self.respond("227 Entering Passive Mode (127,0,0,1,200).")
            return
        FTPHandler.ftp_PASV(self, line)

    def ftp_SIZE(self, path):
        if self.fault not in ("shortsize", "longsize"):
            return FTPHandler.ftp_SIZE(self, path)
        # "shortsize": one byte short, a file that did not arrive whole.
        # "longsize": one byte more, so a download ends short of it.
        size = self.run_as_current_user(self.fs.getsize, path)
        self.respond("213 %s" % max(size + (1 if self.fault == "longsize" else -1), 0))

    def ftp_DELE(self, path):
        # "keepdele" may change everything but files whose name starts with
        # "keep-": a server that refuses to delete one file of a tree.
        if self.fault == "keepdele" and os.path.basename(path).startswith("keep-"):
            self.respond("550 This file may not be deleted.")
            return
        return FTPHandler.ftp_DELE(self, path)

    def ftp_RETR(self, file):
        if self.fault not in ("trickle", "stallretr"):
            return FTPHandler.ftp_RETR(self, file)
        self.respond("150 Paced transfer starting.")
        gaps = [TRICKLE_GAP] * PACED_CHUNKS
        if self.fault == "stallretr":
            gaps = [0.0, STALL_PAUSE] + [0.0] * (PACED_CHUNKS - 2)
        self._send_paced(gaps)

    def _send_paced(self, gaps):
        if self._closed:
            return
        if self.data_channel is None:
            # The passive connection is not there yet.
            self.ioloop.call_later(0.05, self._send_paced, gaps)
            return
        if not gaps:
            self.data_channel.close_when_done()
            return
        gap, rest = gaps[0], gaps[1:]

        def send():
            if self._closed or self.data_channel is None:
                return
            self.data_channel.push(b"x" * PACED_BYTES)
            self._send_paced(rest)

        if gap > 0:
            self.ioloop.call_later(gap, send)
            return
        # A block without a gap goes at once. pyftpdlib takes a call due in 0
        # seconds for a loop wait of 0, which its poller turns into a wait
        # without end: made from a timer (the passive connection came after
        # the RETR, or the pause has just ended), such a call would run only
        # once some socket wakes the loop.
        send()


class Banner421Handler(FTPHandler):
    def handle(self):
        self.push("421-Too many connections.\r\n421 Try again later.\r\n")
        self.close_when_done()


def main():
    parser = argparse.ArgumentParser()
    # Each listener is optional, so the TLS servers can run in a process of
    # their own (one busy event loop must not hold up the other's handshakes).
    parser.add_argument("--port", type=int)
    parser.add_argument("--fixture-port", type=int)
    parser.add_argument("--banner-port", type=int)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--tls-port", type=int)
    parser.add_argument("--tls-wrong-port", type=int)
    parser.add_argument("--tls-dir")
    args = parser.parse_args()
    # A refused login answers at once: pyftpdlib's 3 s pause after a wrong
    # password only slows the tests that check refusals.
    FTPHandler.auth_failed_timeout = 0

    plain_root = os.path.join(args.root, "plain")
    fixture_root = os.path.join(args.root, "fixture")
    for folder in (plain_root, os.path.join(fixture_root, "victim")):
        os.makedirs(folder, exist_ok=True)

    plain_auth = DummyAuthorizer()
    plain_auth.add_user(args.user, args.password, plain_root, perm="elradfmwMT")
    plain = type("PlainHandler", (FTPHandler,), {"authorizer": plain_auth, "banner": "pyftpdlib peer ready."})

    fixture_auth = DummyAuthorizer()
    for name in FAULTS:
        # "shortsize" may upload, so a client's check after STOR can be seen.
        # "longsize" may delete, so a MOVETOLOCAL that deletes after a short
        # download would show.
        perm = {"shortsize": "elrw", "longsize": "elrd", "ctlreply": "elrM"}.get(name, "elr")
        fixture_auth.add_user(name, args.password, fixture_root, perm=perm)
    fixture_auth.add_user("keepdele", args.password, fixture_root, perm="elradfmwMT")
    # The plain user may delete, so a smuggled second command would show.
    fixture_auth.add_user(args.user, args.password, fixture_root, perm="elradfmwMT")
    FaultyHandler.authorizer = fixture_auth
    Banner421Handler.authorizer = fixture_auth

    ioloop = IOLoop.instance()
    servers = [
        FTPServer(("127.0.0.1", port), handler, ioloop=ioloop)
        for port, handler in (
            (args.port, plain),
            (args.fixture_port, FaultyHandler),
            (args.banner_port, Banner421Handler),
        )
        if port
    ]
    for port, cert in ((args.tls_port, "server"), (args.tls_wrong_port, "wrong-name")):
        if not port:
            continue
        # Needs python3-openssl; only imported when TLS is asked for.
        from pyftpdlib.handlers import TLS_FTPHandler

        # Each class gets its own context from its own certificate.
        tls = type(
            "TlsHandler",
            (TLS_FTPHandler,),
            {
                "authorizer": plain_auth,
                "banner": "pyftpdlib TLS peer ready.",
                "certfile": os.path.join(args.tls_dir, cert + ".pem"),
                "keyfile": os.path.join(args.tls_dir, cert + ".key"),
                "ssl_context": None,
            },
        )
        servers.append(FTPServer(("127.0.0.1", port), tls, ioloop=ioloop))
    try:
        ioloop.loop()
    finally:
        for server in servers:
            server.close_all()


if __name__ == "__main__":
    main()
