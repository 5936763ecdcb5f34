"""The demo's own desktop notification service (scripts/demo.sh): a
freedesktop notification server on the demo's private D-Bus session, so the
client's notices have somewhere to go without reaching the user's desktop.

Run with Debian's interpreter, which has python3-dbus and python3-gi:

    notice_server.py --out FILE --parent-pid PID

It takes the name org.freedesktop.Notifications on the session bus of
DBUS_SESSION_BUS_ADDRESS, prints "READY" once it holds it, and writes every
notice it is given to FILE as one JSON line (time, app name, summary, body,
actions), and to standard error as a line a person can read. It ends on
SIGTERM or SIGINT, or when the process PID, which started it, has gone.
"""

import argparse
import ctypes
import datetime
import json
import os
import signal
import sys
import threading
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
# prctl(2): the signal this process gets when its parent ends.
PR_SET_PDEATHSIG = 1


class Notifications(dbus.service.Object):
    def __init__(self, bus, out):
        super().__init__(bus, PATH)
        self.out = out
        self.last_id = 0
        self.lock = threading.Lock()

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("Scrivora demo notices", "Scrivora", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        with self.lock:
            self.last_id += 1
            notice_id = int(replaces_id) or self.last_id
            entry = {"time": datetime.datetime.now().isoformat(timespec="milliseconds"), "id": notice_id,
                     "app_name": str(app_name), "summary": str(summary), "body": str(body),
                     "actions": [str(a) for a in actions]}
            with open(self.out, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")
        print("desktop notice: %s | %s" % (summary, body), file=sys.stderr, flush=True)
        return dbus.UInt32(notice_id)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notice_id):
        self.NotificationClosed(notice_id, 3)

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notice_id, reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notice_id, action_key):
        pass


def end_with_parent(parent_pid):
    """Ends this process when the script that started it (parent_pid) ends."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent_pid:
        os._exit(0)

    def watch():
        while os.getppid() == parent_pid:
            time.sleep(1)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--parent-pid", type=int, required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    end_with_parent(args.parent_pid)

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, args.out)
    print("READY", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    sys.exit(main())
