"""SMTP server for the tests: aiosmtpd with implicit TLS and AUTH on 127.0.0.1.

Run with Debian's /usr/bin/python3 (which has python3-aiosmtpd):

    smtp_test_server.py --cert C --key K --dir D --config JSON [--port N]

It binds 127.0.0.1 on a free port (or on N) and prints "PORT <n>" once it
accepts connections. Each received message is stored as D/<n>.eml (the bytes as
received, dot-stuffing removed) and D/<n>.json (what Python's email package
reads from it). Every connection, EHLO/HELO, login attempt and message adds one
JSON line to D/events.jsonl, written before the server answers, so a client
that has its answer finds the event on disk. The server ends on SIGTERM or
when its standard input closes (its parent has gone).

--config holds: users (login names), password, mechanisms (offered),
refusing_mechanisms (offered, but every login through them is refused),
mechanism_refusals (mechanism -> the reply line that refuses every login
through it, e.g. a 534 for a mechanism too weak), size_limit (the SIZE the
server announces and enforces, in bytes; 0 for aiosmtpd's own),
refused_senders and refused_recipients (address -> reply line),
hold_first_data_command_ms (the 354 answer to the first DATA command comes
that much later) and hold_first_acceptance_ms (the first message is stored
and accepted that much after its data has arrived), auth_refusals (login ->
the reply line that refuses every login of that name, whatever its password)
and data_end_replies (recipient -> the reply line to the final "." of a
message to it, which is then not stored unless the line is a 2yz; "CLOSE"
stores the message and hangs
up without a reply, as QQ Mail is known to do; "SILENT" stores it and never
answers). stage_faults (stage -> fault) and stage_fault_connections (how many
connections, the first ones, meet them; default 1) break one stage of a
session: the stages EHLO, AUTH, MAIL, RCPT, DATA (the command) and DOT (the
final "."), the faults RESET (the connection is reset: TCP RST, no TLS
close), CLOSE (TLS closed without a reply), SILENT (no reply, ever) and, for
any other value, that very line as the reply. At DOT the message is stored
before the fault (the server has it, whatever the client hears), except for a
4yz or 5yz line, which refuses it. Faults can also be armed while the server
runs, for the next connections, by writing D/stage_faults.json (see
StageFaults). A DATA command adds a
"data_command" event and a message whose data has arrived a "data_received"
event, both before any hold; a client that hangs up during a hold leaves no
message behind.
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import hashlib
import hmac
import json
import logging
import os
import secrets
import socket
import ssl
import struct
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

KNOWN_MECHANISMS = {"CRAM-MD5", "PLAIN", "LOGIN"}


class Events:
    def __init__(self, path):
        self.directory = os.path.dirname(path)
        self._file = open(path, "a", encoding="utf-8")
        self._lock = threading.Lock()
        self.enabled = False  # off while the controller tests its own listener

    def add(self, **event):
        if not self.enabled:
            return
        with self._lock:
            self._file.write(json.dumps(event, ensure_ascii=False) + "\n")
            self._file.flush()


def decode_header_value(raw):
    try:
        return str(email.header.make_header(email.header.decode_header(raw)))
    except Exception as error:  # a broken encoded word shows up in the test
        return "<undecodable: %s>" % error


def header_list(message):
    return [{"name": k, "raw": v, "decoded": decode_header_value(v)} for k, v in message.items()]


def summarize(raw):
    """What a real MIME parser makes of the message."""
    raw_view = email.message_from_bytes(raw, policy=email.policy.compat32)
    modern = email.message_from_bytes(raw, policy=email.policy.default)
    defects = [type(d).__name__ for d in raw_view.defects + modern.defects]
    parts = []
    for raw_part, part in zip(raw_view.walk(), modern.walk()):
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        defects += [type(d).__name__ for d in raw_part.defects + part.defects]
        text = ""
        if part.get_content_maintype() == "text":
            text = part.get_content()
        parts.append({
            "headers": header_list(raw_part),
            "content_type": part.get_content_type(),
            "content_type_params": [k for k, _ in (part.get_params() or [])[1:]],
            "charset": part.get_content_charset() or "",
            "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
            "disposition": part.get_content_disposition() or "",
            "filename": part.get_filename() or "",
            "text": text,
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
        })
    return {
        "headers": header_list(raw_view),
        "content_type": modern.get_content_type(),
        "boundary": modern.get_boundary() or "",
        "parts": parts,
        "defects": defects,
    }


class StageFaults:
    """The stage faults of the next connections: those of the configuration
    for its first connections, or those armed later by writing the file
    `path` ({"generation": g, "faults": {stage: fault}, "connections": n}),
    for the n connections after it was written."""

    def __init__(self, config, path):
        self.path = path
        self.generation = None
        self.faults = config.get("stage_faults", {})
        self.left = config.get("stage_fault_connections", 1)
        self.lock = threading.Lock()

    def for_new_connection(self):
        with self.lock:
            try:
                with open(self.path, encoding="utf-8") as f:
                    armed = json.load(f)
                if armed["generation"] != self.generation:
                    self.generation = armed["generation"]
                    self.faults = armed["faults"]
                    self.left = armed["connections"]
            except FileNotFoundError:
                pass
            if self.left <= 0:
                return {}
            self.left -= 1
            return dict(self.faults)


class FirstOnly:
    """A hold that applies once: to the first DATA command, or the first message."""

    def __init__(self, milliseconds):
        self.seconds = (milliseconds or 0) / 1000.0

    def take(self):
        seconds, self.seconds = self.seconds, 0
        return seconds


class Handler:
    def __init__(self, config, directory, events):
        self.config = config
        self.directory = directory
        self.events = events
        self.count = 0
        self.acceptance_hold = FirstOnly(config.get("hold_first_acceptance_ms"))

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.events.add(event="ehlo", name=hostname)
        session.host_name = hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        self.events.add(event="helo", name=hostname)
        session.host_name = hostname
        return "250 " + server.hostname

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        refusal = self.config["refused_senders"].get(address)
        if refusal:
            return refusal
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 2.1.0 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        refusal = self.config["refused_recipients"].get(address)
        if refusal:
            return refusal
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        self.events.add(event="data_received")
        hold = self.acceptance_hold.take()
        if hold:
            await asyncio.sleep(hold)
        fault = server.stage_fault("DOT")
        if fault:
            if fault[:1] not in ("4", "5"):
                self.store(session, envelope)
            reply = await server.commit_fault(fault)
            # After a reset or a close the line goes nowhere.
            return reply if reply is not MISSING else "250 2.0.0 OK: never heard"
        scripted = self.config["data_end_replies"].get(envelope.rcpt_tos[0] if envelope.rcpt_tos else "")
        if scripted and scripted not in ("CLOSE", "SILENT"):
            if scripted.startswith("2"):  # taken, in the server's own words
                self.store(session, envelope)
            return scripted
        self.store(session, envelope)
        if scripted == "CLOSE":
            server.transport.abort()
        elif scripted == "SILENT":
            await asyncio.sleep(3600)
        return "250 2.0.0 OK: queued as %d" % self.count

    def store(self, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, str(self.count))
        raw = envelope.original_content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        summary = summarize(raw)
        summary["mail_from"] = envelope.mail_from
        summary["mail_options"] = envelope.mail_options
        summary["rcpt_tos"] = envelope.rcpt_tos
        summary["login"] = session.login_data.decode("utf-8", "replace") if isinstance(
            session.login_data, bytes) else str(session.login_data or "")
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        self.events.add(event="message", index=self.count)


def make_smtp_class(config, events):
    users = set(config["users"])
    password = config["password"].encode()
    refusing = set(config["refusing_mechanisms"])
    auth_refusals = config.get("auth_refusals", {})
    mechanism_refusals = config.get("mechanism_refusals", {})
    data_command_hold = FirstOnly(config.get("hold_first_data_command_ms"))
    faults = StageFaults(config, os.path.join(events.directory, "stage_faults.json"))

    class TestSMTP(SMTP):
        def stage_fault(self, stage):
            """The fault this connection meets at `stage`, or None."""
            return self.faults.get(stage)

        async def commit_fault(self, fault):
            """Acts out `fault`; a reply line is what the caller answers."""
            events.add(event="fault", fault=fault)
            if fault == "RESET":
                raw = self.transport.get_extra_info("socket")
                if raw is not None:
                    raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.transport.abort()
                return MISSING
            if fault == "CLOSE":
                self.transport.abort()
                return MISSING
            if fault == "SILENT":
                await asyncio.sleep(3600)
                return MISSING
            return fault

        async def faulted(self, stage):
            """True when this command met its stage's fault and was answered by it."""
            fault = self.stage_fault(stage)
            if not fault:
                return False
            reply = await self.commit_fault(fault)
            if reply is not MISSING:
                await self.push(reply)
            return True

        async def smtp_EHLO(self, arg):
            if not await self.faulted("EHLO"):
                await super().smtp_EHLO(arg)

        async def smtp_AUTH(self, arg):
            if not await self.faulted("AUTH"):
                await super().smtp_AUTH(arg)

        async def smtp_MAIL(self, arg):
            if not await self.faulted("MAIL"):
                await super().smtp_MAIL(arg)

        async def smtp_RCPT(self, arg):
            if not await self.faulted("RCPT"):
                await super().smtp_RCPT(arg)

        async def push(self, status):
            # aiosmtpd refuses every login with its own 535 line; a login
            # named in auth_refusals, or through a mechanism named in
            # mechanism_refusals, gets the scripted words instead.
            refusal = getattr(self.session, "scripted_refusal", None) if self.session else None
            if refusal and status.startswith("535 "):
                status = refusal
                self.session.scripted_refusal = None  # the next login decides anew
            await super().push(status)

        def connection_made(self, transport):
            # Called once the TLS handshake is done; each connection has its
            # own instance, and there is no STARTTLS to call it twice.
            # The controller's own test of its listener is not one of the
            # connections a fault is for.
            self.faults = faults.for_new_connection() if events.enabled else {}
            super().connection_made(transport)
            tls = transport.get_extra_info("ssl_object")
            events.add(event="connect", resumed=bool(tls and tls.session_reused))

        async def smtp_DATA(self, arg):
            events.add(event="data_command")
            if await self.faulted("DATA"):
                return
            hold = data_command_hold.take()
            if hold:
                await asyncio.sleep(hold)
            await super().smtp_DATA(arg)

        # aiosmtpd has no CRAM-MD5; "auth_CRAM__MD5" names the mechanism CRAM-MD5.
        async def auth_CRAM__MD5(self, _, args):
            if len(args) > 1:
                await self.push("501 5.5.2 CRAM-MD5 takes no initial response")
                return AuthResult(success=False, handled=True)
            challenge = ("<%s@smtp.test>" % secrets.token_hex(8)).encode()
            answer = await self.challenge_auth(challenge)
            if answer is MISSING:
                return AuthResult(success=False, handled=True)
            login, _, digest = answer.rpartition(b" ")
            expected = hmac.new(password, challenge, hashlib.md5).hexdigest().encode()
            name = login.decode("utf-8", "replace")
            ok = name in users and hmac.compare_digest(digest, expected) and "CRAM-MD5" not in refusing
            if "CRAM-MD5" in mechanism_refusals:
                ok = False
                self.session.scripted_refusal = mechanism_refusals["CRAM-MD5"]
            if name in auth_refusals:
                ok = False
                self.session.scripted_refusal = auth_refusals[name]
            events.add(event="auth", mechanism="CRAM-MD5", login=name, accepted=ok)
            return AuthResult(success=ok, handled=False, auth_data=LoginPassword(login, b""))

    def authenticator(server, session, envelope, mechanism, auth_data):
        name = auth_data.login.decode("utf-8", "replace")
        ok = name in users and auth_data.password == password and mechanism not in refusing
        if mechanism in mechanism_refusals:
            ok = False
            session.scripted_refusal = mechanism_refusals[mechanism]
        if name in auth_refusals:
            ok = False
            session.scripted_refusal = auth_refusals[name]
        events.add(event="auth", mechanism=mechanism, login=name, accepted=ok)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    return TestSMTP, authenticator


class BoundController(Controller):
    """A Controller on a socket bound beforehand, so the port is known."""

    def __init__(self, handler, sock, smtp_class, **kwargs):
        self._sock = sock
        self._smtp_class = smtp_class
        super().__init__(handler, hostname="127.0.0.1", port=sock.getsockname()[1], **kwargs)

    def factory(self):
        return self._smtp_class(self.handler, **self.SMTP_kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._sock, ssl=self.ssl_context)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    config = json.loads(args.config)

    # aiosmtpd warns about AUTH without STARTTLS; every connection here is TLS.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    events = Events(os.path.join(args.dir, "events.jsonl"))
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    if config.get("ecdh_curve"):
        # The one group this server takes, for TLS 1.2 and 1.3 alike.
        tls.set_ecdh_curve(config["ecdh_curve"])
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # A server that takes the port of one just stopped finds its connections
    # still in TIME_WAIT.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))
    sock.listen(16)

    smtp_class, authenticator = make_smtp_class(config, events)
    controller = BoundController(
        Handler(config, args.dir, events), sock, smtp_class,
        ssl_context=tls,
        server_hostname="smtp.test",
        enable_SMTPUTF8=False,
        authenticator=authenticator,
        auth_required=True,
        # aiosmtpd only counts STARTTLS as TLS; on this implicit-TLS listener
        # every session is encrypted before the first byte.
        auth_require_tls=False,
        auth_exclude_mechanism=sorted(KNOWN_MECHANISMS - set(config["mechanisms"])),
        **({"data_size_limit": config["size_limit"]} if config.get("size_limit") else {}),
    )
    controller.start()
    events.enabled = True
    print("PORT %d" % sock.getsockname()[1], flush=True)

    sys.stdin.buffer.read()  # returns when the parent closes the pipe or dies
    controller.stop(no_assert=True)
    os._exit(0)


if __name__ == "__main__":
    main()
