#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the unit tests'
fixtures: replies of the fake service, the local files, SMTP server replies,
and the mails of the MIME tests. Run it again after changing a target's input
layout; libFuzzer grows the corpora from these seeds.

Targets that read their input through libFuzzer's FuzzedDataProvider get it
built here by `Provider`, which lays the bytes out the way the provider takes
them: strings and the rest from the front, numbers and flags from the back.
"""
import json
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


class Provider:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the provider takes them

    def integer(self, value, low, high):
        span = high - low
        value -= low
        width = 0
        while width < 8 and (span >> (8 * width)) > 0:
            width += 1
        self.back += value.to_bytes(width, "big") if width else b""
        return self

    def boolean(self, flag):
        return self.integer(1 if flag else 0, 0, 255)

    def string(self, text):
        raw = text.encode("utf-8") if isinstance(text, str) else text
        self.front += raw.replace(b"\\", b"\\\\") + b"\\x"
        return self

    def rest(self, raw):
        self.front += raw
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def dumps(value):
    return json.dumps(value, ensure_ascii=False, indent=4).encode("utf-8")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


PLAN = {
    "id": 57,
    "works_name": "春天的故事",
    "xz_channel_ids_size": 12,
    "yt_channel_ids_size": 3,
    "tougao_pl_str": "每天3封",
    "tougao_rx": 20,
    "status": 1,
    "tougao_pl": 12,
    "email_title": "投稿：《春天的故事》",
    "email_val": "<p>{{AI会补全昵称}}老师：您好！</p><p>附上拙作，请{{AI会补全昵称}}老师指正。</p>",
}


def channel(cid, bianji="张编辑", shougao_status=1, email="zhang@163.com", pingtai="起点中文网"):
    return {"id": cid, "pingtai": pingtai, "bianji": bianji, "shougao_status": shougao_status, "email": email}


DAY_LIMIT = {"plan_day_tougaos": 1, "plan_day_tougaos_limit": 5, "email_day_tougaos": 2, "email_day_tougaos_limit": 10}


def service_reply():
    seeds = {
        "success": {"code": 200, "msg": "ok", "data": [1, 2]},
        "success_float_code": {"code": 200.0, "data": []},
        "code_as_text": {"code": "200", "msg": "请升级客户端"},
        "refused": {"code": 403, "msg": "账号不存在"},
        "refused_without_msg": {"code": 403},
        "no_code": {"msg": "?"},
        "array": [200],
    }
    for name, value in seeds.items():
        write("service_reply", name, json.dumps(value, ensure_ascii=False).encode("utf-8"))
    write("service_reply", "html", b"<html>502 Bad Gateway</html>")
    write("service_reply", "truncated", b'{"code":200,"data":[{"id":57,')


def plan_list_reply():
    other = dict(PLAN, id="58", xz_channel_ids_size=12.0, yt_channel_ids_size=3.0, tougao_rx=20.0, status=0)
    large = dict(PLAN, id=1234567890123, xz_channel_ids_size=1000000, yt_channel_ids_size=0, tougao_rx=-1)
    seeds = {
        "two_plans": {"code": 200, "msg": "success", "data": [PLAN, other]},
        "large_negative_zero": {"code": 200, "data": [large]},
        "empty_list": {"code": 200, "msg": "success", "data": []},
        "no_tougao_rx": {"code": 200, "data": [{k: v for k, v in PLAN.items() if k != "tougao_rx"}]},
        "sizes_as_text": {"code": 200, "data": [dict(PLAN, xz_channel_ids_size="12", yt_channel_ids_size="3")]},
        "refused": {"code": 500, "msg": "账号不存在"},
        "data_not_a_list": {"code": 200, "data": {"id": 57}},
    }
    for name, value in seeds.items():
        write("plan_list_reply", name, json.dumps(value, ensure_ascii=False).encode("utf-8"))


def run_start_reply():
    channels = [channel(301), channel(302, None, 0), channel(303, "李编辑", None, "li@qq.com"), channel(304, "", 2)]
    seeds = {
        "accepted": {"code": 200, "msg": "success",
                     "data": {"plans": PLAN, "xz_channels": channels, "day_limit": DAY_LIMIT}},
        "no_day_limit": {"code": 200, "data": {"plans": PLAN, "xz_channels": channels}},
        "no_works_name": {"code": 200, "data": {"plans": {"id": 57, "tougao_pl": "15"}, "xz_channels": [],
                                                "day_limit": DAY_LIMIT}},
        "refused": {"code": 400, "msg": "计划已暂停"},
    }
    for name, value in seeds.items():
        write("run_start_reply", name, json.dumps(value, ensure_ascii=False).encode("utf-8"))


def data_files():
    # The first byte picks the file: 0 from, 1 userplan, 2 planfile, 3 outbox, 4 ledger.
    form = {"cid": "123456789012", "email": "author@qq.com", "email_key": ""}
    record = {"cid": "123456789012", "email": "author@qq.com", "planid": 57, "channelid": 301}
    seeds = {
        "from": (0, dumps(form)),
        "from_legacy_code": (0, dumps(dict(form, email_key="abcdefghijklmnop"))),
        "from_not_object": (0, b"[1, 2]"),
        "from_bom": (0, b"\xef\xbb\xbf" + dumps(form)),
        "from_missing": (0x80, b""),
        "userplan": (1, dumps([PLAN, dict(PLAN, id="58", status=0)])),
        "userplan_empty": (1, b"[]"),
        "userplan_truncated": (1, dumps([PLAN])[:40]),
        "planfile": (2, dumps({"57": "/home/author/投稿：《春天的故事》.docx", "58": "/nonexistent/x.docx"})),
        "planfile_null": (2, b"{}"),
        "planfile_array": (2, b"[\n    1\n]"),
        "pending": (3, dumps([{"key": "5f0c3a9e1d2b4c67", "works_name": "春天的故事", "record": record}])),
        "pending_zero_bytes": (3, b""),
        "pending_not_utf8": (3, b'[{"key": "\xff"}]'),
        "ledger": (4, dumps([{"planid": 57, "channelid": 301, "bianji_email": "zhang@163.com",
                              "time": "2025-01-31 10:02:00", "works_name": "春天的故事", "record": record}])),
        "ledger_not_a_list": (4, b'{"planid": 57}'),
    }
    for name, (which, content) in seeds.items():
        write("data_files", name, bytes([which]) + content)


def smtp_reply():
    gbk = "登录失败，请使用授权码".encode("gb18030")
    streams = {
        "greeting_ehlo_auth": b"220 smtp.qq.com Esmtp QQ Mail Server\r\n"
                              b"250-smtp.qq.com\r\n250-PIPELINING\r\n250-SIZE 73400320\r\n250-AUTH LOGIN PLAIN\r\n"
                              b"250-AUTH=LOGIN\r\n250-MAILCOMPRESS\r\n250 8BITMIME\r\n",
        "login": b"334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 Authentication successful\r\n",
        "cram_md5": b"250-mx\r\n250 AUTH CRAM-MD5 PLAIN\r\n334 PDEyMzQ1Ni42Nzg5QGV4YW1wbGUub3JnPg==\r\n",
        "refused_gbk": b"535 " + gbk + b"\r\n",
        "bare_lf_and_odd_line": b"235 ok\n221 bye\r\n250-first\r\nsomething odd\r\n250 last\r\n",
        "mail": b"250 OK\r\n250 OK\r\n354 End data with <CR><LF>.<CR><LF>\r\n250 OK: queued as.\r\n221 Bye\r\n",
        "bad_utf8": b"550 bad \xff\xfe end\r\n",
    }
    for name, stream in streams.items():
        write("smtp_reply", name, struct.pack("<I", 0x2545F491) + stream)


def imap_response():
    gbk = "登录失败".encode("gb18030")
    streams = {
        "greeting_login_capability": b"* OK IMAP4 ready\r\na1 OK Success login ok\r\n"
                                     b"* CAPABILITY IMAP4rev1 ID IDLE XLIST\r\na3 OK CAPABILITY completed\r\n",
        "list_163": b'* LIST (\\Junk) "/" "&V4NXPpCuTvY-"\r\n* LIST (\\Sent) "/" "&XfJT0ZAB-"\r\n'
                    b'* LIST (\\NoSelect \\HasChildren) "/" "&UXZO1mWHTvZZOQ-"\r\na4 OK LIST Completed\r\n',
        "examine": b"* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 1] UIDs valid\r\n"
                   b"* OK [UIDNEXT 7] Predicted\r\na5 OK [READ-ONLY] EXAMINE Completed\r\n",
        "fetch_header_literal": b'* 2 FETCH (UID 1700000355 INTERNALDATE "04-Jan-2027 09:30:00 +0800" '
                                b'BODY[HEADER.FIELDS (FROM SUBJECT)] {38}\r\nFrom: Postmaster@163.com\r\n'
                                b'Subject: x\r\n)\r\na6 OK FETCH Completed\r\n',
        "bodystructure_report": b'* 3 FETCH (BODYSTRUCTURE ((("Text" "Plain" ("charset" "gb2312") NIL NIL "base64" 42 1 '
                                b'NIL NIL NIL) "Alternative" NIL NIL NIL)("Message" "delivery-status" NIL NIL NIL "7BIT" '
                                b'200 NIL NIL NIL) "report" NIL NIL NIL))\r\n',
        "refused_gbk": b"a1 NO " + gbk + b"\r\n",
        "idle": b"+ idling\r\n* 4 EXISTS\r\na7 OK IDLE terminated\r\n",
        "oversized_literal": b"* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM)] {5000000}\r\nxxxx",
        "bare_lf_and_bye": b"* BYE closing\na1 OK done\n",
    }
    for name, stream in streams.items():
        write("imap_response", name, struct.pack("<I", 0x2545F491) + stream)


def mime_encoding():
    cases = {
        "chinese_name": ("张三", "zhang@163.com", "From", ["=?utf-8?b?5byg5LiJ?=", "<zhang@163.com>"], b"\x01" * 100),
        "ascii_name": ("Bob", "bob@qq.com", "To", ["multipart/mixed;", 'boundary="----=_Part_0"'], b"docx"),
        "file_name": ("作品集·第一卷（修订版）终稿最终版本.docx", "a@qq.com", "To", ["attachment;"], b""),
        "quoted_name": ('say "hi" \\ now.docx', "a@qq.com", "From", ["x" * 90, "y"], b"abc"),
        "long_subject": ("投稿：" + "x" * 60 + "《长夜》全文", "a@qq.com", "To", [], b"\x00\xff"),
    }
    for name, (text, address, header, tokens, rest) in cases.items():
        p = Provider().integer(69, 0, 120).integer(77, 0, 120).string(text).string(address)
        p.boolean(header == "From")
        for token in tokens:
            p.boolean(True).string(token)
        p.boolean(False).rest(rest)
        write("mime_encoding", name, p.bytes())


def mime_message():
    html = "<p>张编辑您好：</p>\n<p>.附上拙作。</p>"
    cases = {
        "with_file": ("", "author@qq.com", "张编辑", "editor@163.com", "投稿：" + "x" * 60 + "《长夜》全文", html,
                      ("作品集·第一卷（修订版）终稿最终版本.docx", b"\x01" * 5000)),
        "ascii_file": ("", "author@qq.com", "", "editor@163.com", "投稿：《春天的故事》", html,
                       ("spring.docx", b"PK\x03\x04" + bytes(range(256)))),
        "letter_only": ("作者", "author@qq.com", "Bob", "bob@qq.com", "Hello", "<p>hi</p>", None),
    }
    for name, (from_name, from_address, to_name, to_address, subject, letter, attachment) in cases.items():
        p = Provider().boolean(bool(from_name))
        if from_name:
            p.string(from_name)
        p.string(from_address).string(to_name).string(to_address).string(subject).string(letter)
        p.boolean(attachment is not None)
        if attachment:
            p.string(attachment[0]).rest(attachment[1])
        write("mime_message", name, p.bytes())


def pacing_gate():
    # 2025-01-31 10:00:00 UTC and the gate's cases of the unit tests: a code
    # that is due, one outside working hours, a day limit reached, a code
    # that is not a number.
    now = 1738317600
    low, high = -2208988800, 7258118400

    def seed(name, code_choice, code, plan_day, last_back):
        p = Provider().integer(now, low, high).integer(0, 0, 999999999)
        p.integer(2, 0, 3).integer(last_back, -60, 1200)
        p.integer(1, 0, 31)  # a record, not a bare value
        # tougao_pl
        p.integer(1, 0, 15)
        if code_choice == "code":
            p.integer(11, 0, 11).integer(code, 0, 9).boolean(True)
        else:
            p.integer(8, 0, 11).string(code)
        p.integer(1, 0, 15).integer(2, 0, 11).integer(7, -3, 30)  # id, then made 57 below
        p.integer(1, 0, 15).integer(8, 0, 11).string("春天的故事")  # works_name
        p.boolean(True).boolean(True)  # id 57 as a number
        p.integer(1, 0, 31)  # a day-limit record
        p.integer(1, 0, 31)
        for value in (plan_day, 5, 0, 10):
            p.integer(1, 0, 15).integer(2, 0, 11).integer(value, -3, 30)
        p.string("author@qq.com")
        write("pacing_gate", name, p.bytes())

    seed("due_code_12", "code", 2, 0, 600)
    seed("waiting_code_28", "code", 9, 0, 60)
    seed("working_hours_code_13", "code", 4, 0, 600)
    seed("plan_limit", "code", 0, 5, 600)
    seed("code_not_a_number", "text", "abc", 0, 600)


def incoming_mail():
    # The mails of the incoming-mail tests, as they are.
    fixtures = os.path.join(HERE, "..", "tests", "fixtures", "mail")
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".eml"):
            with open(os.path.join(fixtures, name), "rb") as f:
                write("incoming_mail", name[: -len(".eml")], f.read())


def main():
    for target in ("service_reply", "plan_list_reply", "run_start_reply", "data_files", "smtp_reply",
                   "mime_encoding", "mime_message", "pacing_gate", "incoming_mail", "imap_response"):
        shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    service_reply()
    plan_list_reply()
    run_start_reply()
    data_files()
    smtp_reply()
    mime_encoding()
    mime_message()
    pacing_gate()
    incoming_mail()
    imap_response()


if __name__ == "__main__":
    main()
