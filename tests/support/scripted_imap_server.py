"""A scripted IMAP server with implicit TLS, for what the providers do and Dovecot won't.

    scripted_imap_server.py --cert C --key K --script FILE --transcript FILE

FILE holds the script (a JSON object):
  "profile": "163" or "qq"; 163 answers every command before LOGIN with
      "BAD command not support", opens no folder before an ID with a
      parameter list ("NO EXAMINE Unsafe Login..."), marks its folders with
      special-use flags, gives UIDVALIDITY 1 and no UIDNEXT, answers SEARCH
      empty and offers no IDLE; qq drops every command that arrives before
      its greeting, lists its folders without markers and offers IDLE.
  "greeting_pause_ms": the greeting comes this much after the handshake.
  "greeting": "ok", or "silent" (never greet).
  "login_refusal": a text: LOGIN is answered "NO <text>".
  "id_accepted": false: ID is answered "BAD Parse command error".
  "silent_after": a verb: once it arrives, nothing more is answered.
  "mail_on_noop": every NOOP finds one more mail in the folder.
  "oversized_literal": FETCH is answered with a literal of 5,000,000 bytes.
  "mails": [{"uid": N, "date": INTERNALDATE, "header_hex": HEX}] in INBOX
      and in the junk folder alike.
Binds 127.0.0.1 on a free port, prints "PORT <n>", serves one connection
after the other and appends every line received to the transcript, with
"#accept", "#tls-ok", "#tls-failed ...", "#dropped <line>" and "#closed"
markers. Ends on SIGTERM or when its standard input closes.
"""

import argparse
import json
import os
import re
import socket
import ssl
import sys
import threading
import time


class Transcript:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")

    def add(self, line):
        self._file.write(line + "\n")
        self._file.flush()


FOLDERS = {
    "163": [
        ("\\HasNoChildren", "INBOX"),
        ("\\Drafts", "&g0l6P3ux-"),
        ("\\Sent", "&XfJT0ZAB-"),
        ("\\Trash", "&XfJSIJZk-"),
        ("\\Junk", "&V4NXPpCuTvY-"),
        ("", "&dcVr0mWHTvZZOQ-"),
    ],
    "qq": [
        ("", "INBOX"),
        ("", "Sent Messages"),
        ("", "Drafts"),
        ("", "Deleted Messages"),
        ("", "Junk"),
        ("\\NoSelect \\HasChildren", "&UXZO1mWHTvZZOQ-"),
    ],
}

CAPABILITIES = {
    "163": "IMAP4rev1 ID LITERAL+ SASL-IR SPECIAL-USE STARTTLS UIDPLUS AUTH=XOAUTH2 APPENDLIMIT=71680000 XLIST",
    "qq": "CHILDREN COMPRESS=DEFLATE ID IDLE IMAP4 IMAP4rev1 MOVE NAMESPACE UIDPLUS XLIST",
}


def drain(sock):
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass


def in_set(number, message_set, largest):
    for piece in message_set.split(","):
        if ":" in piece:
            low, high = piece.split(":", 1)
            low = largest if low == "*" else int(low)
            high = largest if high == "*" else int(high)
            if min(low, high) <= number <= max(low, high):
                return True
        elif (largest if piece == "*" else int(piece)) == number:
            return True
    return False


class Session:
    def __init__(self, conn, script, transcript):
        self.conn = conn
        self.script = script
        self.transcript = transcript
        self.profile = script.get("profile", "qq")
        self.logged_in = False
        self.named = False
        self.silent = False
        self.mails = script.get("mails", [])

    def send(self, text):
        self.conn.sendall(text.encode("utf-8") if isinstance(text, str) else text)

    def fetch(self, tag, by_uid, message_set, items):
        if self.script.get("oversized_literal"):
            self.send("* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM)] {5000000}\r\n" + "x" * 1000)
            drain(self.conn)
            return False
        section = re.search(r"BODY\.PEEK\[(HEADER\.FIELDS \([^)]*\))\]", items)
        largest_seq = len(self.mails)
        largest_uid = self.mails[-1]["uid"] if self.mails else 0
        for seq, mail in enumerate(self.mails, 1):
            if not in_set(mail["uid"] if by_uid else seq, message_set, largest_uid if by_uid else largest_seq):
                continue
            parts = ["UID %d" % mail["uid"]]
            if "INTERNALDATE" in items:
                parts.append('INTERNALDATE "%s"' % mail["date"])
            if "BODYSTRUCTURE" in items:
                parts.append('BODYSTRUCTURE ("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 6 1 NIL NIL NIL)')
            response = "* %d FETCH (%s" % (seq, " ".join(parts))
            if section:
                header = bytes.fromhex(mail["header_hex"])
                self.send(("%s BODY[%s] {%d}\r\n" % (response, section.group(1), len(header))).encode() + header + b")\r\n")
            else:
                self.send(response + ")\r\n")
        self.send("%s OK %sFETCH Completed\r\n" % (tag, "UID " if by_uid else ""))
        return True

    def examine(self, tag, name):
        if self.profile == "163" and not self.named:
            self.send("%s NO EXAMINE Unsafe Login. Please contact kefu@188.com for help\r\n" % tag)
            return
        known = [wire for _, wire in FOLDERS[self.profile]]
        if name not in known:
            self.send("%s NO EXAMINE Folder not exist\r\n" % tag)
            return
        self.send("* %d EXISTS\r\n* 0 RECENT\r\n" % len(self.mails))
        if self.profile == "163":
            self.send("* OK [UIDVALIDITY 1] UIDs valid\r\n")
        else:
            self.send("* OK [UIDVALIDITY 1625812345] UID validity status\r\n")
            self.send("* OK [UIDNEXT %d] Predicted next UID\r\n" % ((self.mails[-1]["uid"] + 1) if self.mails else 1))
        self.send("%s OK [READ-ONLY] EXAMINE Completed\r\n" % tag)

    def answer(self, line):
        """False when the connection is done with."""
        parts = line.split(" ", 2)
        tag = parts[0]
        verb = parts[1].upper() if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        if self.script.get("silent_after") == verb:
            self.silent = True
        if self.silent:
            return True
        if verb == "LOGOUT" and (self.logged_in or self.profile != "163"):
            self.send("* BYE LOGOUT received\r\n%s OK LOGOUT Completed\r\n" % tag)
            return False
        if not self.logged_in and verb != "LOGIN":
            if self.profile == "163":
                self.send("%s BAD command not support\r\n" % tag)
            else:
                self.send("%s BAD Command not allowed before login\r\n" % tag)
            return True
        if verb == "LOGIN":
            refusal = self.script.get("login_refusal")
            if refusal:
                self.send("%s NO %s\r\n" % (tag, refusal))
            else:
                self.logged_in = True
                self.send("%s OK Success login ok\r\n" % tag)
        elif verb == "ID":
            # "ID NIL" names nothing and does not count.
            if rest.startswith("(") and self.script.get("id_accepted", True):
                self.named = True
                self.send('* ID ("name" "fake")\r\n%s OK ID completed\r\n' % tag)
            else:
                self.send("%s BAD Parse command error\r\n" % tag)
        elif verb == "CAPABILITY":
            self.send("* CAPABILITY %s\r\n%s OK CAPABILITY completed\r\n" % (CAPABILITIES[self.profile], tag))
        elif verb == "LIST":
            for flags, name in FOLDERS[self.profile]:
                self.send('* LIST (%s) "/" "%s"\r\n' % (flags, name))
            self.send("%s OK LIST Completed\r\n" % tag)
        elif verb == "EXAMINE":
            self.examine(tag, rest.strip('"'))
        elif verb == "NOOP":
            if self.script.get("mail_on_noop"):
                self.mails = self.mails + [dict(self.mails[-1], uid=self.mails[-1]["uid"] + 1)]
                self.send("* %d EXISTS\r\n" % len(self.mails))
            self.send("%s OK NOOP completed\r\n" % tag)
        elif verb == "FETCH":
            message_set, items = rest.split(" ", 1)
            return self.fetch(tag, False, message_set, items)
        elif verb == "UID" and rest.upper().startswith("FETCH "):
            message_set, items = rest[6:].split(" ", 1)
            return self.fetch(tag, True, message_set, items)
        elif verb == "UID" and rest.upper().startswith("SEARCH") and self.profile == "163":
            self.send("* SEARCH\r\n%s OK SEARCH completed\r\n" % tag)
        else:
            self.send("%s BAD command not support\r\n" % tag)
        return True


def converse(conn, script, transcript):
    pause = script.get("greeting_pause_ms", 0) / 1000.0
    if script.get("greeting", "ok") == "silent":
        drain(conn)
        return
    if pause:
        # QQ: whatever arrives before the greeting is read and dropped.
        ends = time.monotonic() + pause
        early = b""
        while time.monotonic() < ends:
            try:
                conn.settimeout(max(ends - time.monotonic(), 0.001))
                data = conn.recv(4096)
                if not data:
                    return
                early += data
            except (socket.timeout, ssl.SSLError):
                break
        conn.settimeout(30)
        for line in early.split(b"\r\n"):
            if line:
                transcript.add("#dropped %s" % line.decode("utf-8", "replace"))
    conn.sendall(b"* OK IMAP4 ready\r\n")
    session = Session(conn, script, transcript)
    reader = conn.makefile("rb")
    try:
        while True:
            line = reader.readline(65536)
            if not line:
                return
            text = line.rstrip(b"\r\n").decode("utf-8", "replace")
            transcript.add(text)
            if not session.answer(text):
                return
    finally:
        # The file holds the socket open: the client sees the end only once both go.
        reader.close()
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(conn, script, context, transcript):
    conn.settimeout(30)
    # Each response goes out at once, not held for the client's delayed ACK.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        conn = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as error:
        transcript.add("#tls-failed %s" % error)
        return
    transcript.add("#tls-ok")
    try:
        converse(conn, script, transcript)
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--transcript", required=True)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    transcript = Transcript(args.transcript)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    print("PORT %d" % sock.getsockname()[1], flush=True)

    def watch_parent():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    while True:
        conn, _ = sock.accept()
        transcript.add("#accept")
        try:
            serve(conn, script, context, transcript)
        except Exception as error:
            transcript.add("#error %s: %s" % (type(error).__name__, error))
        finally:
            try:
                conn.close()
            except OSError:
                pass
            transcript.add("#closed")


if __name__ == "__main__":
    main()
