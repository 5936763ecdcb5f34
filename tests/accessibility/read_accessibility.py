"""Reads the probe's windows through AT-SPI, as a screen reader does.

Run inside a private D-Bus session (dbus-run-session): starts the
accessibility bus launcher of at-spi2-core on it, then the probe (argv[1])
with Qt's AT-SPI bridge on, waits for its "ready", and prints as JSON what
the accessibility bus says of the activity log, the plan table and the
submission history. Everything it starts it stops by its PID.
"""
import json
import os
import subprocess
import sys
import time

from gi.repository import Gio, GLib

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "org.a11y.atspi.Registry"
ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"


def session_call(session, dest, path, iface, method, args=None):
    return session.call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()


class Bus:
    def __init__(self, address):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, node, iface, method, args=None):
        bus, path = node
        return self.conn.call_sync(bus, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def prop(self, node, iface, name):
        return self.call(node, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, name)))[0]

    def children(self, node):
        return [tuple(child) for child in self.call(node, ACCESSIBLE, "GetChildren")[0]]

    def name(self, node):
        return self.prop(node, ACCESSIBLE, "Name")

    def role(self, node):
        return self.call(node, ACCESSIBLE, "GetRoleName")[0]

    def interfaces(self, node):
        return self.call(node, ACCESSIBLE, "GetInterfaces")[0]

    def walk(self, node, depth=0):
        yield node
        if depth > 12:
            return
        for child in self.children(node):
            yield from self.walk(child, depth + 1)


def wait_for(what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = what()
            if found:
                return found
        except GLib.Error:
            pass
        time.sleep(0.1)
    raise SystemExit("timed out waiting for " + what.__doc__)


def table_cells(bus, table):
    rows = bus.prop(table, "org.a11y.atspi.Table", "NRows")
    columns = bus.prop(table, "org.a11y.atspi.Table", "NColumns")
    return [[bus.name(tuple(bus.call(table, "org.a11y.atspi.Table", "GetAccessibleAt",
                                     GLib.Variant("(ii)", (row, column)))[0]))
             for column in range(columns)] for row in range(rows)]


def main():
    probe_binary = sys.argv[1]
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL)
    probe = None
    try:
        def launcher_on_the_bus():
            """the launcher's name on the session bus"""
            # Asked of the bus, not of the name: a call to it would have the
            # bus start a launcher of its own.
            return session_call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)))[0]
        wait_for(launcher_on_the_bus)
        bus = Bus(session_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")[0])

        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        probe = subprocess.Popen([probe_binary], env=env, stdout=subprocess.PIPE, text=True)
        if probe.stdout.readline().strip() != "ready":
            raise SystemExit("the probe did not start")

        def application():
            """the probe on the registry"""
            for app in bus.children((REGISTRY, ROOT)):
                for window in bus.children(app):
                    if bus.name(window).startswith("Scrivora-AI邮箱客户端"):
                        return app
            return None
        app = wait_for(application)

        found = {"log": None, "plans": None, "history": None, "history_window": None}
        for window in bus.children(app):
            window_name = bus.name(window)
            for node in bus.walk(window):
                name, role = bus.name(node), bus.role(node)
                if window_name.startswith("投稿记录"):
                    found["history_window"] = window_name
                    if role == "table" and name == "投稿记录":
                        found["history"] = table_cells(bus, node)
                elif role == "table" and name == "投稿计划":
                    found["plans"] = table_cells(bus, node)
                elif name == "投稿记录" and "org.a11y.atspi.Text" in bus.interfaces(node):
                    count = bus.prop(node, "org.a11y.atspi.Text", "CharacterCount")
                    text = "org.a11y.atspi.Text"
                    selections = bus.call(node, text, "GetNSelections")[0]
                    found["log"] = {
                        "role": role,
                        "text": bus.call(node, text, "GetText", GLib.Variant("(ii)", (0, -1)))[0],
                        "count": count,
                        "selections": [list(bus.call(node, text, "GetSelection", GLib.Variant("(i)", (i,))))
                                       for i in range(selections)],
                    }
        print(json.dumps(found, ensure_ascii=False))
    finally:
        for child in (probe, launcher):
            if child is not None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


if __name__ == "__main__":
    main()
