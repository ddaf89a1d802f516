#!/usr/bin/python3
"""FTP server for the tests: pyftpdlib on loopback with switchable misbehaviours.

It listens on a free port (or --port) and prints that port as one line on stdout once it
accepts connections. Anonymous access is read-only on --root; --user adds an account.
Each --quirk makes the server behave like a particular kind of real server, or fail in
one particular way, so that a test can show how the client copes with it. --latency makes
it stand in for a distant server (benchmarks); --max-per-address limits connections from
one address as public servers do.
"""

import argparse
import collections
import logging
import os
import socket
import sys
import threading
import time

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, PassiveDTP
from pyftpdlib.servers import FTPServer, ThreadedFTPServer

QUIRKS = {
    "no-mlsd": "answer MLSD and MLST with 500, as servers without RFC 3659 do",
    "no-mlst": "answer MLST with 500 but keep MLSD",
    "no-size": "answer SIZE and MDTM with 500",
    "no-epsv": "answer EPSV with 500, so PASV must be used",
    "no-eprt": "answer EPRT with 500, so PORT must be used",
    "refuse-user": "answer every USER with 530",
    "refuse-login": "answer every PASS with 530",
    "user-230": "log anonymous in straight after USER with 230",
    "multiline": "send multi-line 150 and 226 replies",
    "stall": "accept connections and never answer",
}

FAULTS = {
    "garbage": "answer with a line that is not an FTP reply",
    "endless": "answer with a multi-line reply that never ends",
    "drip": "answer with a reply line that never ends, one byte per --drip-interval",
    "long-line": "answer with a reply line of 100000 bytes",
    "close": "close the connection instead of answering",
    "answer-then-close": "answer as usual, then close the connection",
    "dead-port": "EPSV/PASV: give a port that nothing listens on",
    "no-port": "EPSV: say 229 without a usable port",
    "endless-preliminary": "RETR/LIST/MLSD: send '150' replies for ever",
    "450": "refuse with 450 (action not taken, try later)",
    "550": "refuse with 550 (not found or not allowed)",
}


def unused_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class EndlessReply:
    """A producer of reply lines that never runs dry."""

    def __init__(self, line):
        self._block = (line + "\r\n").encode() * 64

    def more(self):
        return self._block


class LimitedFile:
    """A file that ends early: after `limit` bytes it reports end of file (the transfer
    then looks complete), drops the client's whole connection, or hangs the server."""

    def __init__(self, real, limit, handler, ending, interval=0.0):
        self._real = real
        self._left = limit
        self._handler = handler
        self._ending = ending
        self._interval = interval
        self.name = real.name
        self.closed = False

    def read(self, size=-1):
        if self._left <= 0:
            if self._ending == "drop":
                self._handler.close()
            elif self._ending == "stall":
                time.sleep(3600)
            elif self._ending == "endless":
                return b"\0" * (size if size and size > 0 else 65536)
            elif self._ending == "drip":
                time.sleep(self._interval)
                return self._real.read(1)
            return b""
        if size is None or size < 0 or size > self._left:
            size = self._left
        data = self._real.read(size)
        self._left -= len(data)
        return data

    def seek(self, *args):
        return self._real.seek(*args)

    def tell(self):
        return self._real.tell()

    def close(self):
        self.closed = True
        self._real.close()



def with_latency(handler_class, seconds):
    """The handler of a server `seconds` of round trip away, as over a real link, though
    everything runs on loopback. The server acts `seconds` after anything of the client's
    reaches it, and whatever it sends arrives at once; on a real link it would act half a
    round trip after and its bytes take the other half. So:
    - each command is carried out `seconds` after its own line arrived: commands sent
      together cost the client one delay, not one each;
    - a connection the client opens (the session, a passive data connection) is taken up
      twice `seconds` after the connect, the handshake's round trip and then the way of
      the server's first bytes (the greeting, the data);
    - a connection the server opens (active mode, when EPRT or PORT arrives) is
      established `seconds` later, before the reply: those commands cost two delays."""

    class DistantPassiveDTP(PassiveDTP):
        _latency_closed = False

        def handle_accepted(self, sock, addr):
            def take_up():
                if self._latency_closed:
                    sock.close()
                else:
                    PassiveDTP.handle_accepted(self, sock, addr)

            self.ioloop.call_later(2 * seconds, take_up)

        def close(self):
            self._latency_closed = True
            super().close()

    class DistantHandler(handler_class):
        passive_dtp = DistantPassiveDTP

        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            self._latency_arriving = []
            self._latency_due = collections.deque()  # (monotonic time due, command line)
            self._latency_timer = None

        # The greeting, or the refusal of a connection too many.
        def handle(self):
            self._take_up(super().handle)

        def handle_max_cons(self):
            self._take_up(super().handle_max_cons)

        def handle_max_cons_per_ip(self):
            self._take_up(super().handle_max_cons_per_ip)

        def _take_up(self, action):
            self.ioloop.call_later(2 * seconds, lambda: self.connected and action())

        def collect_incoming_data(self, data):
            self._latency_arriving.append(data)

        def found_terminator(self):
            line = b"".join(self._latency_arriving)
            self._latency_arriving = []
            # The server connects for EPRT and PORT before it answers: one more delay.
            delay = 2 * seconds if line[:4].upper() in (b"EPRT", b"PORT") else seconds
            self._latency_due.append((time.monotonic() + delay, line))
            if self._latency_timer is None:
                self._latency_timer = self.ioloop.call_later(delay, self._carry_out_due)

        def _carry_out_due(self):
            self._latency_timer = None
            while self._latency_due and self._latency_due[0][0] <= time.monotonic() and self.connected:
                line = self._latency_due.popleft()[1]
                handler_class.collect_incoming_data(self, line)
                handler_class.found_terminator(self)
            if self._latency_due and self.connected:
                wait = max(0.0, self._latency_due[0][0] - time.monotonic())
                self._latency_timer = self.ioloop.call_later(wait, self._carry_out_due)

        def close(self):
            if self._latency_timer is not None:
                self._latency_timer.cancel()
                self._latency_timer = None
            super().close()

    return DistantHandler


def make_handler(options):
    quirks = set(options.quirk)
    removed = set()
    if "no-mlsd" in quirks:
        removed |= {"MLSD", "MLST"}
    if "no-mlst" in quirks:
        removed.add("MLST")
    if "no-size" in quirks:
        removed |= {"SIZE", "MDTM"}
    if "no-epsv" in quirks:
        removed.add("EPSV")
    if "no-eprt" in quirks:
        removed.add("EPRT")

    faulty_transfers = [options.faulty_transfers]
    open_sessions = set()  # handlers greeted and not yet closed
    sessions_lock = threading.Lock()  # --threaded: sessions come and go on their own threads

    def over_limit(counted):
        return options.session_limit > 0 and len(counted) > options.session_limit

    class FS(AbstractedFS):
        def open(self, filename, mode):
            real = super().open(filename, mode)
            if "r" not in mode or faulty_transfers[0] == 0:
                return real
            for limit, ending in ((options.cut_after, "drop"), (options.stall_after, "stall"),
                                  (options.short_after, "end"), (options.drip_after, "drip"),
                                  (options.endless_after, "endless")):
                if limit >= 0:
                    faulty_transfers[0] -= 1
                    return LimitedFile(real, limit, self.cmd_channel, ending, options.drip_interval)
            return real

    class Handler(FTPHandler):
        proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in removed}
        abstracted_fs = FS
        use_sendfile = max(options.cut_after, options.short_after, options.stall_after, options.drip_after,
                           options.endless_after) < 0

        def handle(self):
            with sessions_lock:
                open_sessions.add(self)
                silenced = options.session_refusal == "silent" and over_limit(open_sessions)
            if silenced:
                log_line("session left without a greeting")
                return
            super().handle()

        def close(self):
            with sessions_lock:
                open_sessions.discard(self)
            return super().close()

        def ftp_PASS(self, line):
            with sessions_lock:
                logged_in = {h for h in open_sessions if h.authenticated} | {self}
            if options.session_refusal == "530" and over_limit(logged_in):
                log_line("login refused: too many sessions")
                self.respond("530 Too many sessions for this user.")
                return
            return super().ftp_PASS(line)

        def on_connect(self):
            if options.log_sessions:
                log_line("session opened")

        def on_disconnect(self):
            if options.log_sessions:
                log_line("session closed")

        def ftp_QUIT(self, line):
            if options.log_sessions:
                log_line("QUIT received")
            return super().ftp_QUIT(line)

        def ftp_USER(self, line):
            if "refuse-user" in quirks:
                self.respond("530 This FTP server does not accept that user.")
                return
            if "user-230" in quirks and line == "anonymous":
                self.username = line
                self.handle_auth_success(options.root, "", "Login successful.")
                return
            super().ftp_USER(line)

        def ftp_MLSD(self, path):
            if options.mlsd_text is None:
                return super().ftp_MLSD(path)
            return self._send_listing(options.mlsd_text, "MLSD")

        def ftp_LIST(self, path):
            if options.list_text is None:
                return super().ftp_LIST(path)
            return self._send_listing(options.list_text, "LIST")

        _announcing = False

        def ftp_RETR(self, file):
            self._announcing = True
            try:
                return super().ftp_RETR(file)
            finally:
                self._announcing = False

        def _send_listing(self, text_file, command):
            with open(text_file, "rb") as f:
                data = f.read()
            self.push_dtp_data(data, isproducer=False, cmd=command)
            return self.fs.cwd

        def respond(self, resp, *args, **kwargs):
            code = resp[:3]
            if options.announce_size is not None and code in ("125", "150") and self._announcing:
                resp = "%s (%d bytes)." % (resp.rstrip("."), options.announce_size)
            lines = resp[4:].split("\n")
            if "multiline" in quirks and code in ("150", "125", "226"):
                lines = [lines[0], "second line of the reply"] + lines
            if len(lines) > 1:
                # A reply of several lines: "code-" on all but the last, as RFC 959 asks.
                resp = "\r\n".join("%s-%s" % (code, line) for line in lines[:-1]) + "\r\n%s %s" % (code, lines[-1])
            return super().respond(resp, *args, **kwargs)

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if "refuse-login" in quirks:
                raise AuthenticationFailed("Login refused.")
            return super().validate_authentication(username, password, handler)

    if options.log_commands:
        for name in [n for n in dir(Handler) if n.startswith("ftp_")]:
            setattr(Handler, name, logged_command(getattr(Handler, name)))

    for fault in options.fault:
        command, _, kind = fault.partition("=")
        setattr(Handler, "ftp_" + command,
                faulty_command(getattr(Handler, "ftp_" + command), kind, options, faulty_transfers))

    authorizer = Authorizer()
    authorizer.add_anonymous(options.root)
    for account in options.user:
        name, _, password = account.partition(":")
        authorizer.add_user(name, password, options.root, perm="elr")
    Handler.authorizer = authorizer
    Handler.banner = options.banner.replace("\\n", "\n")
    Handler.tcp_no_delay = True
    Handler.auth_failed_timeout = 0
    Handler.permit_foreign_addresses = False
    if options.passive_ports:
        first, _, last = options.passive_ports.partition("-")
        Handler.passive_ports = range(int(first), int(last) + 1)
    if options.latency > 0:
        return with_latency(Handler, options.latency / 1000.0)
    return Handler


def logged_command(normal):
    """The handler of a command that first writes "command NAME" to stderr, so that a
    test can compare the dialogue of a session (names only: arguments carry ports and
    paths that change from run to run)."""

    def handle(self, *args):
        log_line("command " + normal.__name__[4:])
        return normal(self, *args)

    return handle


def faulty_command(normal, kind, options, remaining):
    """The handler of a command that fails in the way `kind` names (while `remaining`
    faults are left; negative: always)."""

    def handle(self, *args):
        if remaining[0] == 0:
            return normal(self, *args)
        remaining[0] -= 1
        log_line("fault %s=%s" % (normal.__name__[4:], kind))
        if kind == "garbage":
            self.push("this is not an FTP reply\r\n")
        elif kind == "endless":
            self.push("200-here comes a reply\r\n")
            self.push_with_producer(EndlessReply("200-and more of it"))
        elif kind == "long-line":
            self.push("200 " + "x" * 100000)
        elif kind == "endless-preliminary":
            self.push_with_producer(EndlessReply("150 About to open the data connection."))
        elif kind == "drip":
            try:
                self.socket.send(b"200 ")
                while True:
                    time.sleep(options.drip_interval)
                    self.socket.send(b"x")
            except (OSError, AttributeError):
                pass  # the client gave up
        elif kind == "close":
            self.close()
        elif kind == "answer-then-close":
            result = normal(self, *args)
            self.close_when_done()
            return result
        elif kind == "dead-port":
            port = unused_port()
            if normal.__name__ == "ftp_PASV":
                self.respond("227 Entering passive mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
            else:
                self.respond("229 Entering extended passive mode (|||%d|)." % port)
        elif kind in ("450", "550"):
            self.respond("%s Refused on purpose." % kind)
        elif kind == "no-port":
            self.respond("229 Entering extended passive mode.")
        else:
            raise ValueError("unknown fault " + kind)

    return handle


def log_line(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def announce(port):
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()


def stall(port):
    # Accepts and holds every connection without a byte of reply.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="quirks:\n" + "\n".join("  %-14s %s" % q for q in QUIRKS.items()))
    parser.add_argument("--root", required=True, help="folder served (read-only)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (::1 for IPv6)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", action="append", default=[], help="name:password of an extra account")
    parser.add_argument("--banner", default="Vorlena test server ready.", help="greeting (\\n for more lines)")
    parser.add_argument("--passive-ports", help="first-last")
    parser.add_argument("--quirk", action="append", default=[], choices=sorted(QUIRKS))
    parser.add_argument("--mlsd-text", help="file sent verbatim as every MLSD listing")
    parser.add_argument("--list-text", help="file sent verbatim as every LIST listing")
    parser.add_argument("--cut-after", type=int, default=-1, help="drop the connection after N bytes of a download")
    parser.add_argument("--stall-after", type=int, default=-1, help="hang after N bytes of a download")
    parser.add_argument("--short-after", type=int, default=-1, help="end every download after N bytes, with 226")
    parser.add_argument("--endless-after", type=int, default=-1,
                        help="after N bytes of a download send zeros without end")
    parser.add_argument("--fault", action="append", default=[], metavar="COMMAND=KIND",
                        help="make COMMAND fail; kinds: " + "; ".join("%s: %s" % f for f in FAULTS.items()))
    parser.add_argument("--drip-after", type=int, default=-1,
                        help="after N bytes of a download send one byte per --drip-interval")
    parser.add_argument("--drip-interval", type=float, default=0.5, help="seconds between dripped bytes")
    parser.add_argument("--faulty-transfers", type=int, default=-1,
                        help="only the first N downloads are cut, stalled, shortened or dripped, and only the "
                             "first N uses of a --fault command fail")
    parser.add_argument("--announce-size", type=int, help="RETR's opening reply announces N bytes")
    parser.add_argument("--threaded", action="store_true",
                        help="one thread per session, so that a stalled session does not block the others")
    parser.add_argument("--session-limit", type=int, default=0,
                        help="sessions beyond the first N open at once are refused (see --session-refusal)")
    parser.add_argument("--session-refusal", choices=("530", "silent"), default="530",
                        help="530: at login; silent: never greeted (--max-per-address refuses at connection)")
    parser.add_argument("--log-sessions", action="store_true",
                        help="write 'session opened', 'QUIT received' and 'session closed' to stderr")
    parser.add_argument("--log-commands", action="store_true",
                        help="write 'command NAME' to stderr for every command the server carries out")
    parser.add_argument("--latency", type=float, default=0, metavar="MS",
                        help="stand in for a server MS milliseconds away: the greeting, every command's "
                             "replies and every data connection come MS late, commands sent together "
                             "pay it once")
    parser.add_argument("--max-per-address", type=int, default=0, metavar="N",
                        help="refuse connections past N from one address with 421 (0: no limit)")
    options = parser.parse_args()
    options.root = os.path.abspath(options.root)

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    if "stall" in options.quirk:
        stall(options.port)
        return
    server_class = ThreadedFTPServer if options.threaded else FTPServer
    server = server_class((options.host, options.port), make_handler(options))
    server.max_cons = 256
    server.max_cons_per_ip = options.max_per_address
    announce(server.socket.getsockname()[1])
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
