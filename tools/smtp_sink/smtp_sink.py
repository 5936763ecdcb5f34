"""A local mail server for the demo (scripts/demo.sh): it accepts the demo
mailbox's login and keeps every mail it is given instead of passing it on.

Run with Debian's interpreter, which has python3-aiosmtpd:

    smtp_sink.py --cert C --key K --dir D --user U --parent-pid PID [--mode-file M]
                 [--imap-port N --ca CA [--clock-file F]] < P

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

With --imap-port, the demo mailbox U is also served over IMAP (Dovecot on
127.0.0.1:N with implicit TLS, its certificate from CA; scripts/lib/demo.sh
starts it), and two editors answer as editors do: the first mail to an
editor bounces and the second is replied to, once each in the life of this
server. The bounce (an RFC 3464 report from the editor's mail system, "550
5.1.1 User unknown") names the kept mail by its Message-ID and its
recipient; the reply comes from the editor, "In-Reply-To" that Message-ID.
Each is APPENDed to U's INBOX, dated by the client's clock, which the
demo's headless roads speed up: F, when it exists, reads "<start> <factor>"
(tools/demo_driver/demo_driver.cpp), and that clock reads start + (now -
start) x factor; without F the clock is this machine's.
"""

import argparse
import asyncio
import ctypes
import datetime
import email
import email.policy
import email.utils
import imaplib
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
from email.message import EmailMessage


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


def bounce_of(original, raw, recipient, when):
    """The report an editor's mail system sends back for an unknown address."""
    report = EmailMessage()
    report["Return-Path"] = "<>"
    report["From"] = "MAILER-DAEMON@mx.editors.demo (Mail Delivery System)"
    report["To"] = original["From"]
    report["Subject"] = "Undelivered Mail Returned to Sender"
    report["Date"] = email.utils.format_datetime(when)
    report["Message-ID"] = email.utils.make_msgid(domain="mx.editors.demo")
    report["Auto-Submitted"] = "auto-replied"
    report["MIME-Version"] = "1.0"
    boundary = "demo-bounce-%d" % int(when.timestamp())
    report["Content-Type"] = 'multipart/report; report-type=delivery-status; boundary="%s"' % boundary
    # The kept mail's header as it came, as Postfix returns it.
    headers = raw.replace(b"\r\n", b"\n").split(b"\n\n", 1)[0].decode("ascii", "replace").replace("\n", "\r\n")
    diagnostic = "550 5.1.1 <%s>: Recipient address rejected: User unknown" % recipient
    body = (
        "This is a MIME-encapsulated message.\r\n\r\n"
        "--{b}\r\nContent-Description: Notification\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
        "This is the mail system at host mx.editors.demo.\r\n\r\n"
        "Your message could not be delivered to one or more recipients.\r\n\r\n"
        "<{r}>: {d}\r\n\r\n"
        "--{b}\r\nContent-Description: Delivery report\r\nContent-Type: message/delivery-status\r\n\r\n"
        "Reporting-MTA: dns; mx.editors.demo\r\n\r\n"
        "Final-Recipient: rfc822; {r}\r\nAction: failed\r\nStatus: 5.1.1\r\n"
        "Diagnostic-Code: smtp; {d}\r\n\r\n"
        "--{b}\r\nContent-Description: Undelivered Message Headers\r\nContent-Type: text/rfc822-headers\r\n\r\n"
        "{h}\r\n\r\n--{b}--\r\n").format(b=boundary, r=recipient, d=diagnostic, h=headers)
    head = "".join("%s: %s\r\n" % (name, value) for name, value in report.items())
    return (head + "\r\n" + body).encode("utf-8")


def reply_of(original, recipient, when):
    """An editor's answer to the kept mail."""
    reply = EmailMessage(policy=email.policy.SMTP)
    reply["From"] = recipient
    reply["To"] = original["From"]
    reply["Subject"] = "回复：" + str(original["Subject"])
    reply["Date"] = email.utils.format_datetime(when)
    reply["Message-ID"] = email.utils.make_msgid(domain="editors.demo")
    reply["In-Reply-To"] = original["Message-ID"]
    reply["References"] = original["Message-ID"]
    reply.set_content("来稿已收到，我们会在两周内读完并回复您。\n")
    return reply.as_bytes()


class Editors:
    """The bounce and the reply, put into the demo mailbox over IMAP."""

    def __init__(self, port, ca, user, password, clock_file):
        self.clock_file = clock_file
        self.port = port
        self.ca = ca
        self.user = user
        self.password = password
        self.answered = 0
        self.lock = threading.Lock()

    def received(self, raw):
        original = email.message_from_bytes(raw, policy=email.policy.default)
        to = original["To"]
        recipient = to.addresses[0].addr_spec if to is not None and to.addresses else ""
        if not recipient or recipient == self.user or original["Message-ID"] is None:
            return  # the author's test mail
        with self.lock:
            self.answered += 1
            turn = self.answered
        if turn > 2:
            return
        when = self.client_now()
        mail = bounce_of(original, raw, recipient, when) if turn == 1 else reply_of(original, recipient, when)
        threading.Thread(target=self.append, args=(mail, when), daemon=True).start()

    def client_now(self):
        now = time.time()
        try:
            with open(self.clock_file, encoding="utf-8") as f:
                start, factor = (float(word) for word in f.read().split())
            now = start + (now - start) * factor
        except (OSError, ValueError, TypeError):
            pass  # the window's real clock
        return datetime.datetime.fromtimestamp(now).astimezone()

    def append(self, mail, when):
        try:
            imap = imaplib.IMAP4_SSL("127.0.0.1", self.port,
                                     ssl_context=ssl.create_default_context(cafile=self.ca), timeout=10)
            imap.login(self.user, self.password)
            status, answer = imap.append("INBOX", None, imaplib.Time2Internaldate(when), mail)
            imap.logout()
            if status != "OK":
                print("APPEND refused: %r" % answer, file=sys.stderr, flush=True)
        except (OSError, imaplib.IMAP4.error) as e:
            print("APPEND failed: %s" % e, file=sys.stderr, flush=True)


class Keeper:
    def __init__(self, directory, mode_file, editors=None):
        self.directory = directory
        self.mode_file = mode_file
        self.editors = editors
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
        if self.editors:
            self.editors.received(envelope.original_content)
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
    parser.add_argument("--imap-port", type=int, default=0)
    parser.add_argument("--ca", default="")
    parser.add_argument("--clock-file", default="")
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
        Keeper(args.dir, args.mode_file,
               Editors(args.imap_port, args.ca, args.user, password, args.clock_file) if args.imap_port else None), sock,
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
