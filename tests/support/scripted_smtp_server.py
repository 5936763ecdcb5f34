"""A scripted SMTP server with implicit TLS, for replies a real server won't give.

    scripted_smtp_server.py --cert C --key K --script FILE --transcript FILE

FILE holds {"tls_handshake": bool, "greeting": ACTION, "replies": {VERB: ACTION}}
where VERB is a command's first word (EHLO, HELO, AUTH, MAIL, RCPT, DATA,
QUIT), "DATA_END" for the end of the message or "*" for any other line, and
ACTION is {"kind": "send", "hex": "...", "pause_ms": n} (these bytes as they
are, after a pause of n milliseconds), "close"
(hang up without a word), "silent" (never answer) or "endless" (one line that
never ends). Binds 127.0.0.1 on a free port, prints "PORT <n>", serves one
connection after the other and appends every line received to the transcript,
with "#accept", "#tls-ok", "#tls-failed ...", "#data <n> bytes" and "#closed"
markers. Ends on SIGTERM or when its standard input closes.
"""

import argparse
import json
import os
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


def drain(sock):
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass


def act(conn, action):
    """Carries out one reply; False when the connection is done with."""
    kind = action["kind"]
    if kind == "send":
        time.sleep(action.get("pause_ms", 0) / 1000.0)
        conn.sendall(bytes.fromhex(action["hex"]))
        return True
    if kind == "silent":
        drain(conn)
        return False
    if kind == "endless":
        chunk = b"x" * 4096
        try:
            conn.sendall(b"220 ")
            while True:  # until the client hangs up
                conn.sendall(chunk)
                time.sleep(0.01)
        except OSError:
            pass
    return False  # "close"


def serve(conn, script, context, transcript):
    if not script["tls_handshake"]:
        drain(conn)
        return
    conn.settimeout(30)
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


def converse(conn, script, transcript):
    replies = script["replies"]
    reader = conn.makefile("rb")
    if not act(conn, script["greeting"]):
        return
    while True:
        line = reader.readline(65536)
        if not line:
            return
        text = line.rstrip(b"\r\n").decode("utf-8", "replace")
        transcript.add(text)
        verb = text.split(" ", 1)[0].upper()
        action = replies.get(verb, replies["*"])
        if verb == "DATA" and action["kind"] == "send" and bytes.fromhex(action["hex"]).startswith(b"354"):
            act(conn, action)
            size = 0
            while True:
                data_line = reader.readline(65536)
                if not data_line or data_line == b".\r\n":
                    break
                size += len(data_line)
            transcript.add("#data %d bytes" % size)
            action = replies["DATA_END"]
        if not act(conn, action):
            return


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
