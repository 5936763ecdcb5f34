"""Checks what the demo's servers received after `scripts/demo.sh --check`:

    demo_check.py RUN_DIR MAILBOX PLAN_ID
    demo_check.py --bad-days RUN_DIR MAILBOX PLAN_ID

RUN_DIR holds mail/ (the mail server's .eml files), service/ (the
stand-in's requests.jsonl and state.json), notices.jsonl (the desktop
notices the demo's notification service got), imap/ (the demo mailbox's
Dovecot, with the bounce and the reply the mail server put there) and
driver.out (the good road's activity log). The good road passed when every
editor of the plan got exactly one mail from MAILBOX with the work attached,
the mailbox got its one test mail, the service recorded one send per editor,
the plan ended paused with every editor mailed, and the desktop was told
that the run was complete; and when the window showed one editor's bounce
and another editor's reply, each of a mail the mail server kept (the
bounce's report and the reply's In-Reply-To name its Message-ID), and the
desktop was told of the reply.

The bad days (RUN_DIR/bad-days: the driver's output of each road and the
client's data) passed when the refused login stopped at its line, the outage
was backed off from, a mail's outcome was unknown and then settled in the
history as found in 已发送, the window closed while a verdict was awaited
waited for it in its dialog, the second start asked whether to go on, and
still every editor got exactly one mail: the one of unknown outcome was
never mailed again, and only its record waits for the service.
Prints what it found; exit status 0 on a pass.
"""

import email
import email.policy
import glob
import json
import os
import sys


def read_run(run_dir, plan_id):
    with open(os.path.join(run_dir, "service", "state.json"), encoding="utf-8") as f:
        plan = next(p for p in json.load(f) if p["id"] == plan_id)
    with open(os.path.join(run_dir, "service", "requests.jsonl"), encoding="utf-8") as f:
        requests = [json.loads(line) for line in f]
    mails = []
    for path in sorted(glob.glob(os.path.join(run_dir, "mail", "*.eml"))):
        with open(path, "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        attachments = [part.get_filename() for part in message.iter_attachments()]
        mails.append({"to": message["To"].addresses[0].addr_spec, "from": message["From"].addresses[0].addr_spec,
                      "subject": str(message["Subject"]), "attachments": attachments,
                      "message_id": str(message["Message-ID"])})
    notices = []
    path = os.path.join(run_dir, "notices.jsonl")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            notices = [json.loads(line) for line in f]
    return plan, requests, mails, notices


def check_notices(notices, expected, problems):
    print("desktop notices:   %s" % ["%s | %s" % (n["summary"], n["body"]) for n in notices])
    for words, what in expected:
        if not any(words in n["body"] for n in notices):
            problems.append("the desktop was not told " + what)


def check_mails(mails, mailbox, problems):
    for m in mails:
        if m["from"] != mailbox:
            problems.append("a mail not from %s: %s" % (mailbox, m["from"]))
        if m["attachments"] != ["%s.docx" % m["subject"]]:
            problems.append("mail to %s carries %s" % (m["to"], m["attachments"]))


def mailbox_mails(run_dir, mailbox):
    """The mails in the demo mailbox's INBOX (Dovecot's maildir)."""
    found = []
    maildir = os.path.join(run_dir, "imap", "mail", mailbox, "Maildir")
    for path in sorted(glob.glob(os.path.join(maildir, "new", "*")) + glob.glob(os.path.join(maildir, "cur", "*"))):
        with open(path, "rb") as f:
            found.append(email.message_from_binary_file(f, policy=email.policy.default))
    return found


def field(line, name):
    """The value of "，name：value" in an activity line."""
    start = line.index("，%s：" % name) + len(name) + 2
    end = line.find("，", start)
    return line[start:] if end < 0 else line[start:end]


def check_mailbox_watch(run_dir, mailbox, editors, notices, problems):
    with open(os.path.join(run_dir, "driver.out"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    bounced = [line for line in lines if "投稿被退回，平台：" in line]
    replied = [line for line in lines if "收到编辑回复，平台：" in line]
    print("bounce:            %s" % bounced)
    print("reply:             %s" % replied)
    if len(bounced) != 1 or len(replied) != 1:
        problems.append("expected one bounce line and one reply line in the window")
        return
    kept = {m["to"]: m for m in editors}
    bounced_to = field(bounced[0], "邮箱")
    replied_by = field(replied[0], "邮箱")
    if bounced_to not in kept or replied_by not in kept or bounced_to == replied_by:
        problems.append("the bounce and the reply are not of two mailed editors")
        return
    if not bounced[0].startswith("《") or "原因：550 5.1.1" not in bounced[0]:
        problems.append("the bounce line gives no work or reason: " + bounced[0])
    if field(replied[0], "主题") != "回复：" + kept[replied_by]["subject"]:
        problems.append("the reply line gives another subject: " + replied[0])
    # What the mailbox held: the report of the bounced editor's kept mail,
    # the reply to the other's.
    reports = []
    answers = []
    for message in mailbox_mails(run_dir, mailbox):
        if message.get_content_type() == "multipart/report":
            reports.append(message.as_string())
        elif message["In-Reply-To"] is not None:
            answers.append((str(message["From"]), str(message["In-Reply-To"])))
    if not any(kept[bounced_to]["message_id"] in report and bounced_to in report for report in reports):
        problems.append("no bounce in the mailbox names the mail kept for " + bounced_to)
    if (replied_by, kept[replied_by]["message_id"]) not in answers:
        problems.append("no reply in the mailbox answers the mail kept for " + replied_by)
    check_notices(notices, [("收到编辑%s（%s）的回复" % (field(replied[0], "编辑"), field(replied[0], "平台")),
                             "of the editor's reply")], problems)


def main():
    if sys.argv[1] == "--bad-days":
        return bad_days(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    run_dir, mailbox, plan_id = sys.argv[1], sys.argv[2], int(sys.argv[3])
    problems = []
    plan, requests, mails, notices = read_run(run_dir, plan_id)

    editors = [m for m in mails if m["to"] != mailbox]
    test_mails = [m for m in mails if m["to"] == mailbox]
    records = [r for r in requests if r["path"] == "/user-tougao/update-user-plan" and r["reply"]["code"] == 200]
    statuses = [r["body"].get("status") for r in requests if r["path"] == "/user-tougao/update-plan-status"]

    print("mails to editors:  %d %s" % (len(editors), [m["to"] for m in editors]))
    print("test mails:        %d" % len(test_mails))
    print("send records:      %d %s" % (len(records), [r["body"]["channelid"] for r in records]))
    print("plan %d:          status %s, %d mailed, %d left, status requests %s"
          % (plan_id, plan["status"], plan["yt_channel_ids_size"], plan["xz_channel_ids_size"], statuses))

    expected_editors = plan["mailed"]
    if len(editors) != len(expected_editors) or len(editors) != 3:
        problems.append("expected three mails to the editors, got %d" % len(editors))
    if len({m["to"] for m in editors}) != len(editors):
        problems.append("an editor was mailed twice")
    check_mails(mails, mailbox, problems)
    if len(test_mails) != 1:
        problems.append("expected one test mail to %s, got %d" % (mailbox, len(test_mails)))
    check_notices(notices, [("投稿已经完成", "that the run was complete")], problems)
    check_mailbox_watch(run_dir, mailbox, editors, notices, problems)
    if sorted(r["body"]["channelid"] for r in records) != sorted(expected_editors) or len(records) != 3:
        problems.append("expected three send records, one per editor")
    if plan["status"] != 0 or plan["xz_channel_ids_size"] != 0 or statuses[-1:] != ["0"]:
        problems.append("the plan did not end paused with every editor mailed")

    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


def road_output(bad_dir, road):
    with open(os.path.join(bad_dir, road + ".out"), encoding="utf-8") as f:
        return f.read()


def mail_records(data):
    """The ledger and the outbox as the client reads them: each list file
    with the whole lines of the ledger's journal applied in order. A line
    changes a ledger entry and may also queue a record into the outbox or
    take one out of it."""
    with open(os.path.join(data, "sentledger.json"), encoding="utf-8") as f:
        ledger = json.load(f)
    outbox = []
    if os.path.exists(os.path.join(data, "pendingrecords.json")):
        with open(os.path.join(data, "pendingrecords.json"), encoding="utf-8") as f:
            outbox = json.load(f)
    journal = os.path.join(data, "sentledger.journal")
    lines = []
    if os.path.exists(journal):
        with open(journal, encoding="utf-8") as f:
            lines = [line for line in f if line.endswith("\n")]
    for line in lines:
        change = json.loads(line)
        by_key = {entry.get("key"): entry for entry in ledger}
        if "add" in change:
            ledger.append(change["add"])
        elif "key" in change and "state" in change and change["key"] in by_key:
            by_key[change["key"]]["state"] = change["state"]
        elif "key" in change and "set" in change and change["key"] in by_key:
            by_key[change["key"]].update(change["set"])
        elif "remove" in change:
            ledger = [entry for entry in ledger if entry.get("key") != change["remove"]]
        elif "answered" in change:
            ids = change["answered"]
            for entry in ledger:
                if entry.get("planid") == ids.get("planid") and entry.get("channelid") == ids.get("channelid"):
                    entry["record_answered"] = True
        queued = change.get("queue")
        if isinstance(queued, dict) and all(p.get("key") != queued.get("key") for p in outbox):
            outbox.append(queued)
        if change.get("dequeue"):
            outbox = [p for p in outbox if p.get("key") != change["dequeue"]]
    return ledger, outbox


def bad_days(run_dir, mailbox, plan_id):
    problems = []
    bad_dir = os.path.join(run_dir, "bad-days")
    plan, requests, mails, notices = read_run(run_dir, plan_id)
    data = os.path.join(bad_dir, "data", "ScrivoraClient", "10")
    ledger, outbox = mail_records(data)

    refused = road_output(bad_dir, "refused-login")
    bad_day = road_output(bad_dir, "bad-day")
    resume = road_output(bad_dir, "resume")
    backoffs = [line for line in bad_day.splitlines() if "投稿暂未成功" in line]
    unknown = [line for line in bad_day.splitlines() if "投递结果未知" in line]
    print("refused login:     %s" % [line for line in refused.splitlines() if line.startswith("message box")])
    print("outage:            %d back-offs" % len(backoffs))
    print("unknown outcome:   %s" % unknown[:1])
    print("resume question:   %s" % [line for line in resume.splitlines() if "是否继续投稿" in line])
    if "连接邮件服务器失败，请检测邮箱和授权码，如有问题可联系客服！" not in refused:
        problems.append("the refused login did not stop at its line")
    if len(backoffs) < 2:
        problems.append("the outage was not backed off from twice")
    if not unknown:
        problems.append("no mail of unknown outcome")
    closed = [line for line in bad_day.splitlines() if line.startswith("verdict dialog:")]
    print("close during a verdict: %s" % closed[:1])
    if not closed or "closed after the verdict it waited for" not in bad_day:
        problems.append("the close did not wait for the awaited verdict in its dialog")
    if "上次关闭时仍在投稿中，是否继续投稿？" not in resume:
        problems.append("the second start did not ask whether to go on")
    if "--- history after" not in resume or "demo road resume: passed" not in resume:
        problems.append("the mail of unknown outcome was not settled in the history")

    editors = [m for m in mails if m["to"] != mailbox]
    print("mails to editors:  %d %s" % (len(editors), sorted(m["to"] for m in editors)))
    check_mails(mails, mailbox, problems)
    if len(editors) != 3 or len({m["to"] for m in editors}) != 3:
        problems.append("expected exactly one mail to each of three editors")
    states = sorted(entry["state"] for entry in ledger)
    print("ledger:            %s" % states)
    if states != ["sent"] * 3:
        problems.append("expected the three mails in the ledger as sent")
    records = [r["body"]["channelid"] for r in requests
               if r["path"] == "/user-tougao/update-user-plan" and r["reply"]["code"] == 200]
    waiting = [p["record"]["channelid"] for p in outbox]
    print("send records:      %s, waiting in the outbox: %s" % (records, waiting))
    if len(records) != 2 or len(waiting) != 1 or set(records) & set(waiting):
        problems.append("expected two records at the service and the settled mail's record in the outbox")
    if plan["status"] != 0 or plan["xz_channel_ids_size"] != 1:
        problems.append("the plan did not end paused with only the settled mail unreported")
    check_notices(notices, [("上次关闭时仍在投稿中", "of the resume question"),
                            ("投递结果未知", "that the run ended with a mail of unknown outcome")], problems)

    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
