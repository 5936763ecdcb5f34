"""A local mail server for the demo (scripts/demo.sh): it accepts the demo
mailbox's login and keeps every mail it is given instead of passing it on.

Run with Debian's interpreter, which has python3-aiosmtpd:

    smtp_sink.py --cert C --key K --dir D --user U --parent-pid PID [--mode-file M] < P

It speaks SMTP with implicit TLS (as QQ Mail and 163 Mail do on port 465)
and AUTH on 127.0.0.1 at a free port, and prints "PORT <n>" once it accepts
connections. Only U with the password P, read from standard input, may
log in. Each mail is stored as D/<time>-<n>.eml, the bytes as received. It
ends on SIGTERM or SIGINT, or when the process PID, which started it, has
gone.

The file M, read at every MAIL command and every message, plays the bad
days of a real provider (scripts/demo.sh --bad-days):

  normal (or no file)     as above
  down                    every MAIL is answered 421: the server is down for
                          a while, nothing is accepted, the client backs off
  close-after-dot-once    the next message is kept, then the connection is
                          closed without an answer to its final "." (as QQ
                          Mail sometimes does after accepting); M then reads
                          normal again. The client cannot know whether the
                          mail went: its outcome is unknown.
  slow-verdict-once       the next message is kept and accepted, but only 2 s
                          after its final "."; M then reads normal again (a
                          window closed meanwhile waits for that verdict)

(A bounce or a reply for the mailbox watch would be one more mode here,
with an IMAP stand-in beside this server.)
"""

import argparse
import asyncio
import ctypes
import datetime
import logging
import os
import signal
import socket
import ssl
import sys
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


# prctl(2): the signal this process gets when its parent ends.
PR_SET_PDEATHSIG = 1


def read_mode(mode_file):
    if not mode_file:
        return "normal"
    try:
        with open(mode_file, encoding="utf-8") as f:
            return f.read().strip() or "normal"
    except FileNotFoundError:
        return "normal"


def write_mode(mode_file, mode):
    temporary = mode_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(mode + "\n")
    os.replace(temporary, mode_file)


class Keeper:
    def __init__(self, directory, mode_file):
        self.directory = directory
        self.mode_file = mode_file
        self.count = 0
        self.lock = threading.Lock()

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if read_mode(self.mode_file) == "down":
            return "421 4.3.2 Service not available (demo: the mail server is down for a while)"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
            name = "%s-%d.eml" % (stamp, self.count)
        # Written whole under a temporary name, so a reader never sees half a mail.
        temporary = os.path.join(self.directory, "." + name + ".tmp")
        with open(temporary, "wb") as f:
            f.write(envelope.original_content)
        os.replace(temporary, os.path.join(self.directory, name))
        mode = read_mode(self.mode_file)
        if mode == "slow-verdict-once":
            write_mode(self.mode_file, "normal")
            await asyncio.sleep(2)
        elif mode == "close-after-dot-once":
            write_mode(self.mode_file, "normal")
            # The mail is here, but the client never hears so.
            server.transport.abort()
            return "250 2.0.0 OK: kept as %s (never sent: the connection is gone)" % name
        return "250 2.0.0 OK: kept as %s" % name


class BoundController(Controller):
    """A Controller on a socket bound beforehand, so the port is known."""

    def __init__(self, handler, sock, **kwargs):
        self._sock = sock
        super().__init__(handler, hostname="127.0.0.1", port=sock.getsockname()[1], **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._sock, ssl=self.ssl_context)


def end_with_parent(parent_pid):
    """Ends this process when the script that started it (parent_pid) ends,
    also when it ended before this process got here, so that no stand-in
    stays behind on its port after the demo."""
    # The kernel sends SIGTERM the moment the parent ends, from now on...
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass  # not Linux: the watch below still ends it within a second
    # ...and a parent already gone has left this process to another one.
    if os.getppid() != parent_pid:
        os._exit(0)

    def watch():
        while os.getppid() == parent_pid:
            time.sleep(1)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--parent-pid", type=int, required=True)
    parser.add_argument("--mode-file", default="")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    end_with_parent(args.parent_pid)
    # Not on the command line, where every user of the machine can read it.
    password = sys.stdin.readline().rstrip("\n")
    if not password:
        parser.error("the mailbox's code is the first line of standard input")
    os.makedirs(args.dir, exist_ok=True)

    # aiosmtpd warns about AUTH without STARTTLS; every session here is TLS
    # from the first byte.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == args.user.encode() and auth_data.password == password.encode()
        # Not "handled": a refusal is answered with aiosmtpd's 535, as a
        # provider answers a wrong or revoked code.
        return AuthResult(success=ok, handled=False)

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    controller = BoundController(
        Keeper(args.dir, args.mode_file), sock,
        ssl_context=tls,
        server_hostname="smtp.demo.localhost",
        authenticator=authenticator,
        auth_required=True,
        auth_require_tls=False,
    )
    controller.start()

    print("PORT %d" % sock.getsockname()[1], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
