"""A stand-in for the Scrivora web service, for the demo (scripts/demo.sh).

Run with Debian's interpreter (standard library only):

    standin_service.py --cert C --key K --dir D --cid ID --email MAILBOX --parent-pid PID

It serves HTTPS on 127.0.0.1 at a free port and prints "PORT <n>" once it
accepts connections. It answers the client's four requests as the real
service does, for one demo account (the account ID and mailbox given) with
three plans, and keeps what they change in memory:

  /user-tougao/user-plans           the plan list
  /user-tougao/user-plan-email      run start: the plan, its editors still to
                                    mail, the day's counts; the plan runs
  /user-tougao/update-user-plan     send record: the editor is mailed and counted
  /user-tougao/update-plan-status   status "0" pauses the plan, "8" marks it sold

Another account, or a request it cannot take, gets a refusal: a reply whose
"code" is not 200, with the reason in "msg". Every request and its reply go
to D/requests.jsonl, and the plans as they stand after each request to
D/state.json. SIGUSR1 puts the plans back as they were at the start (the
demo's check walks the bad days after the good one so). It ends on SIGTERM
or SIGINT, or when the process PID, which started it, has gone.
"""

import argparse
import copy
import ctypes
import datetime
import http.server
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time

EMAIL_DAY_LIMIT = 50
# prctl(2): the signal this process gets when its parent ends.
PR_SET_PDEATHSIG = 1

LETTER = (
    "<p>{{AI会补全昵称}}老师：您好！</p>"
    "<p>冒昧来信，附上拙作《%s》，约八千字，恳请{{AI会补全昵称}}老师拨冗一阅。</p>"
    "<p>此致<br>敬礼！</p>"
)


def editor(channel_id, pingtai, bianji, address, shougao_status=1):
    return {"id": channel_id, "pingtai": pingtai, "bianji": bianji,
            "shougao_status": shougao_status, "email": address}


def plan(plan_id, works_name, status, code, code_text, day_limit, to_mail, mailed):
    return {
        "id": plan_id,
        "works_name": works_name,
        "status": status,
        "tougao_pl": code,
        "tougao_pl_str": code_text,
        "tougao_rx": day_limit,
        "email_title": "投稿：《%s》" % works_name,
        "email_val": LETTER % works_name,
        # Kept by the service only; the client sees the counts and, at a run
        # start, the editors still to mail.
        "_to_mail": to_mail,
        "_mailed": mailed,
    }


def initial_plans():
    # None is running: a running plan in the list refuses every start.
    return [
        plan(101, "春天的故事", 0, 11, "每1分钟1封", 20, [
            editor(3001, "起点中文网", "张编辑", "zhang.editor@editors.example.com"),
            editor(3002, "晋江文学城", "李编辑", "li.editor@editors.example.com", None),
            editor(3003, "豆瓣阅读", "王编辑", "wang.editor@editors.example.com"),
        ], []),
        plan(102, "夏夜", 0, 12, "每2分钟1封", 10, [
            editor(3101, "十月文艺", "赵编辑", "zhao.editor@editors.example.com"),
        ], []),
        plan(103, "秋日私语", 8, 15, "每5分钟1封(工作时间)", 10, [], [
            editor(3201, "收获", "钱编辑", "qian.editor@editors.example.com"),
            editor(3202, "人民文学", "孙编辑", "sun.editor@editors.example.com"),
        ]),
    ]


class Refusal(Exception):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code
        self.msg = msg


class Service:
    def __init__(self, directory, cid, mailbox):
        self.directory = directory
        self.cid = cid
        self.mailbox = mailbox
        self.lock = threading.Lock()
        self.plans = initial_plans()
        self.sent_today = {}  # (date, plan id or mailbox) -> count

    # -- what the client sees -------------------------------------------
    @staticmethod
    def listed(p):
        record = {k: v for k, v in p.items() if not k.startswith("_")}
        record["xz_channel_ids_size"] = len(p["_to_mail"])
        record["yt_channel_ids_size"] = len(p["_mailed"])
        return record

    def reset(self):
        with self.lock:
            self.plans = initial_plans()
            self.sent_today = {}

    def day_count(self, key):
        return self.sent_today.get((datetime.date.today().isoformat(), key), 0)

    # -- requests ---------------------------------------------------------
    def check_account(self, body):
        if body.get("cid") != self.cid or body.get("email") != self.mailbox:
            raise Refusal(401, "账号ID与邮箱不匹配，请到官网核对后再试")

    def find_plan(self, planid):
        for p in self.plans:
            if str(p["id"]) == str(planid):
                return p
        raise Refusal(404, "投稿计划不存在")

    def user_plans(self, body):
        self.check_account(body)
        return [self.listed(p) for p in self.plans]

    def user_plan_email(self, body):
        self.check_account(body)
        p = self.find_plan(body.get("planid"))
        if p["status"] == 8:
            raise Refusal(409, "作品已售出，不能再投稿")
        if any(other["status"] == 1 and other is not p for other in self.plans):
            raise Refusal(409, "已有作品在投稿中，请先暂停")
        p["status"] = 1
        return {
            "plans": self.listed(p),
            "xz_channels": copy.deepcopy(p["_to_mail"]),
            "day_limit": {
                "plan_day_tougaos": self.day_count(p["id"]),
                "plan_day_tougaos_limit": p["tougao_rx"],
                "email_day_tougaos": self.day_count(self.mailbox),
                "email_day_tougaos_limit": EMAIL_DAY_LIMIT,
            },
        }

    def update_user_plan(self, body):
        self.check_account(body)
        p = self.find_plan(body.get("planid"))
        channel_id = body.get("channelid")
        if any(c["id"] == channel_id for c in p["_mailed"]):
            return None  # posted again after a lost answer: counted once
        remaining = [c for c in p["_to_mail"] if c["id"] == channel_id]
        if not remaining:
            raise Refusal(404, "投稿渠道不存在")
        p["_to_mail"].remove(remaining[0])
        p["_mailed"].append(remaining[0])
        today = datetime.date.today().isoformat()
        for key in (p["id"], self.mailbox):
            self.sent_today[(today, key)] = self.sent_today.get((today, key), 0) + 1
        return None

    def update_plan_status(self, body):
        self.check_account(body)
        p = self.find_plan(body.get("planid"))
        status = body.get("status")
        if status not in ("0", "8"):
            raise Refusal(400, "投稿计划状态不正确")
        p["status"] = int(status)
        return None

    ROUTES = {
        "/user-tougao/user-plans": user_plans,
        "/user-tougao/user-plan-email": user_plan_email,
        "/user-tougao/update-user-plan": update_user_plan,
        "/user-tougao/update-plan-status": update_plan_status,
    }

    def answer(self, path, body):
        """The reply's JSON object for `body` at `path`, or None for a path
        the service does not have."""
        route = self.ROUTES.get(path)
        if route is None:
            return None
        with self.lock:
            try:
                data = route(self, body)
                reply = {"code": 200, "msg": "success", "data": data}
            except Refusal as refusal:
                reply = {"code": refusal.code, "msg": refusal.msg, "data": None}
            self.record(path, body, reply)
        return reply

    def record(self, path, body, reply):
        entry = {"time": datetime.datetime.now().isoformat(timespec="milliseconds"),
                 "path": path, "body": body, "reply": reply}
        with open(os.path.join(self.directory, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")
        state = [dict(self.listed(p), mailed=[c["id"] for c in p["_mailed"]]) for p in self.plans]
        temporary = os.path.join(self.directory, "state.json.tmp")
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(state, f, ensure_ascii=False, indent=2)
        os.replace(temporary, os.path.join(self.directory, "state.json"))


def make_handler(service):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
            try:
                body = json.loads(raw.decode("utf-8"))
                if not isinstance(body, dict):
                    raise ValueError("not an object")
            except ValueError:
                self.send(400, {"error": "the body is not a JSON object"})
                return
            reply = service.answer(self.path, body)
            if reply is None:
                self.send(404, {"error": "no such path"})
            else:
                self.send(200, reply)

        def send(self, status, obj):
            data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass  # every request is in requests.jsonl

    return Handler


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
    parser.add_argument("--cid", required=True)
    parser.add_argument("--email", required=True)
    parser.add_argument("--parent-pid", type=int, required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    end_with_parent(args.parent_pid)

    os.makedirs(args.dir, exist_ok=True)
    service = Service(args.dir, args.cid, args.email)
    signal.signal(signal.SIGUSR1, lambda *_: service.reset())
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(service))
    server.daemon_threads = True
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    # The handshake runs in the connection's own thread, on its first read.
    server.socket = tls.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
