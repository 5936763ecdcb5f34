"""Checks what the demo's servers received after `scripts/demo.sh --check`:

    demo_check.py RUN_DIR MAILBOX PLAN_ID

RUN_DIR holds mail/ (the mail server's .eml files) and service/ (the
stand-in's requests.jsonl and state.json). The road passed when every editor
of the plan got exactly one mail from MAILBOX with the work attached, the
mailbox got its one test mail, the service recorded one send per editor, and
the plan ended paused with every editor mailed. Prints what it found; exit
status 0 on a pass.
"""

import email
import email.policy
import glob
import json
import os
import sys


def main():
    run_dir, mailbox, plan_id = sys.argv[1], sys.argv[2], int(sys.argv[3])
    problems = []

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
                      "subject": str(message["Subject"]), "attachments": attachments})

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
    for m in mails:
        if m["from"] != mailbox:
            problems.append("a mail not from %s: %s" % (mailbox, m["from"]))
        if m["attachments"] != ["%s.docx" % m["subject"]]:
            problems.append("mail to %s carries %s" % (m["to"], m["attachments"]))
    if len(test_mails) != 1:
        problems.append("expected one test mail to %s, got %d" % (mailbox, len(test_mails)))
    if sorted(r["body"]["channelid"] for r in records) != sorted(expected_editors) or len(records) != 3:
        problems.append("expected three send records, one per editor")
    if plan["status"] != 0 or plan["xz_channel_ids_size"] != 0 or statuses[-1:] != ["0"]:
        problems.append("the plan did not end paused with every editor mailed")

    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
