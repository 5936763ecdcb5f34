"""Puts mail into the tests' Dovecot and changes its folders, over IMAP.

    dovecot_admin.py --port P --ca CA --user U --password W append FILE
    dovecot_admin.py --port P --ca CA --user U --password W recreate FOLDER

FILE holds [{"folder": NAME, "hex": RAW, "time": UNIX_SECONDS}, ...]: each
message is APPENDed with that INTERNALDATE. "recreate" deletes the folder and
creates it again, which gives it a new UIDVALIDITY.
"""

import argparse
import imaplib
import json
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("action", choices=["append", "recreate"])
    parser.add_argument("argument")
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.ca)
    imap = imaplib.IMAP4_SSL("127.0.0.1", args.port, ssl_context=context)
    imap.login(args.user, args.password)
    if args.action == "append":
        with open(args.argument, encoding="utf-8") as f:
            mails = json.load(f)
        for mail in mails:
            status, answer = imap.append(mail["folder"], None, imaplib.Time2Internaldate(mail["time"]),
                                         bytes.fromhex(mail["hex"]))
            if status != "OK":
                sys.exit("APPEND failed: %r" % answer)
    else:
        imap.delete(args.argument)
        status, answer = imap.create(args.argument)
        if status != "OK":
            sys.exit("CREATE failed: %r" % answer)
    imap.logout()


if __name__ == "__main__":
    main()
