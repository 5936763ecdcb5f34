"""A light SMTP server for long runs: implicit TLS and AUTH PLAIN/LOGIN on
127.0.0.1, taking every message and keeping none of it.

Run with Debian's /usr/bin/python3 (standard library only):

    smtp_sink_server.py --cert C --key K --dir D --user U --password P

It binds 127.0.0.1 on a free port and prints "PORT <n>" once it accepts
connections. It speaks as much SMTP as the client uses (EHLO/HELO, AUTH,
MAIL, RCPT, DATA, RSET, NOOP, QUIT) and reads a message's data in large
reads instead of line by line, so ten thousand 1.4 MB mails go through in
minutes where the aiosmtpd test server, which parses and stores each one,
takes much longer. Each accepted message adds one line to D/messages.txt:
its number and the size of its data in bytes. Only U with P may log in. The
server ends on SIGTERM or when its standard input closes (its parent has
gone).
"""

import argparse
import base64
import os
import socket
import socketserver
import ssl
import sys
import threading

TERMINATOR = b"\r\n.\r\n"
MAX_MESSAGE_BYTES = 64 * 1024 * 1024


class Session:
    def __init__(self, server, conn):
        self.server = server
        self.conn = conn
        # One buffer for every read: a fresh bytes object of this size at
        # every read would cost the server more than the client's sending.
        self.chunk = bytearray(256 * 1024)
        self.view = memoryview(self.chunk)
        self.pending = b""  # received and not yet taken as a line
        self.logged_in = False
        self.sender = None
        self.recipients = []

    def reply(self, line):
        self.conn.sendall(line.encode("ascii") + b"\r\n")

    def receive(self):
        n = self.conn.recv_into(self.view)
        return self.view[:n]

    def readline(self):
        """The next command line with its line end; b"" when the client went away."""
        while b"\n" not in self.pending:
            if len(self.pending) > 4096:
                return b""
            piece = self.receive()
            if not piece:
                return b""
            self.pending += bytes(piece)
        line, _, self.pending = self.pending.partition(b"\n")
        return line + b"\n"

    def run(self):
        self.reply("220 sink.test ESMTP")
        while True:
            line = self.readline()
            if not line:
                return
            command, _, argument = line.rstrip(b"\r\n").decode("utf-8", "replace").partition(" ")
            verb = command.upper()
            if verb in ("EHLO", "HELO"):
                if verb == "EHLO":
                    self.reply("250-sink.test")
                    self.reply("250-8BITMIME")
                    self.reply("250 AUTH PLAIN LOGIN")
                else:
                    self.reply("250 sink.test")
            elif verb == "AUTH":
                self.auth(argument)
            elif verb == "MAIL":
                if not self.logged_in:
                    self.reply("530 5.7.0 Authentication required")
                    continue
                self.sender, self.recipients = argument, []
                self.reply("250 2.1.0 OK")
            elif verb == "RCPT":
                if self.sender is None:
                    self.reply("503 5.5.1 MAIL first")
                    continue
                self.recipients.append(argument)
                self.reply("250 2.1.5 OK")
            elif verb == "DATA":
                if not self.recipients:
                    self.reply("503 5.5.1 RCPT first")
                    continue
                self.reply("354 End data with <CR><LF>.<CR><LF>")
                size = self.read_data()
                if size is None:
                    return
                number = self.server.count_message(size)
                self.sender, self.recipients = None, []
                self.reply("250 2.0.0 OK: taken as %d" % number)
            elif verb == "RSET":
                self.sender, self.recipients = None, []
                self.reply("250 2.0.0 OK")
            elif verb == "NOOP":
                self.reply("250 2.0.0 OK")
            elif verb == "QUIT":
                self.reply("221 2.0.0 Bye")
                return
            else:
                self.reply("502 5.5.2 Command not implemented")

    def auth(self, argument):
        mechanism, _, initial = argument.partition(" ")
        mechanism = mechanism.upper()
        if mechanism == "PLAIN":
            if not initial:
                self.reply("334 ")
                initial = self.readline().strip().decode("ascii", "replace")
            try:
                _, user, password = base64.b64decode(initial).split(b"\0")
            except (ValueError, TypeError):
                self.reply("501 5.5.2 Cannot decode")
                return
        elif mechanism == "LOGIN":
            self.reply("334 VXNlcm5hbWU6")
            user = base64.b64decode(self.readline().strip() or b"")
            self.reply("334 UGFzc3dvcmQ6")
            password = base64.b64decode(self.readline().strip() or b"")
        else:
            self.reply("504 5.5.4 Unrecognized authentication type")
            return
        if user == self.server.user and password == self.server.password:
            self.logged_in = True
            self.reply("235 2.7.0 Authentication successful")
        else:
            self.reply("535 5.7.8 Authentication credentials invalid")

    def read_data(self):
        """Reads up to the terminator; the size of the data, or None when the
        client went away first."""
        # The client sends nothing after DATA before the 354, so nothing of
        # the data is pending yet.
        size = 0
        tail = b"\r\n"  # the data begins a line
        while True:
            piece = self.receive()
            if not piece:
                return None
            size += len(piece)
            if size > MAX_MESSAGE_BYTES:
                return None
            # The client waits for the answer after the terminator, so the
            # data ends with it exactly.
            tail = (tail + bytes(piece[-len(TERMINATOR):]))[-len(TERMINATOR):]
            if tail == TERMINATOR:
                return size - len(TERMINATOR) + 2


class SinkServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, tls, directory, user, password):
        self.tls = tls
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")
        self.lock = threading.Lock()
        self.count = 0
        self.log = open(os.path.join(directory, "messages.txt"), "a", encoding="ascii")
        super().__init__(("127.0.0.1", 0), Handler)

    def count_message(self, size):
        with self.lock:
            self.count += 1
            self.log.write("%d %d\n" % (self.count, size))
            self.log.flush()
            return self.count


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            with self.server.tls.wrap_socket(self.request, server_side=True) as conn:
                Session(self.server, conn).run()
        except (OSError, ssl.SSLError):
            pass  # a client that hangs up ends its own session only


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    server = SinkServer(tls, args.dir, args.user, args.password)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)

    sys.stdin.buffer.read()  # returns when the parent closes the pipe or dies
    os._exit(0)


if __name__ == "__main__":
    main()
