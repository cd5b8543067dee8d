#!/usr/bin/python3
"""What a screen reader is told of a program's window: the parts of the top-level window
named WINDOW, as the program's accessibility bridge describes them on the accessibility
bus (AT-SPI over D-Bus; the bus is found through $DBUS_SESSION_BUS_ADDRESS).

    screen_reader.py WINDOW

Prints one JSON list of [role, name, description] for the window and every part below it,
in tree order. Exit status 3 when
no program shows a window of that name, 2 when the accessibility bus cannot be reached.
"""

import json
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"
MAX_PARTS = 2000  # a window with more is not one of ours


def prop(bus, ref, name):
    obj = bus.get_object(ref[0], ref[1], introspect=False)
    try:
        return obj.Get(ACCESSIBLE, name, dbus_interface="org.freedesktop.DBus.Properties",
                       timeout=5)
    except dbus.DBusException:
        return ""


def children(bus, ref):
    obj = bus.get_object(ref[0], ref[1], introspect=False)
    return [(str(n), str(p)) for n, p in
            obj.GetChildren(dbus_interface=ACCESSIBLE, timeout=5)]


def describe(bus, ref):
    obj = bus.get_object(ref[0], ref[1], introspect=False)
    role = str(obj.GetRoleName(dbus_interface=ACCESSIBLE, timeout=5))
    return [role, str(prop(bus, ref, "Name")), str(prop(bus, ref, "Description"))]


def main():
    window = sys.argv[1]
    try:
        session = dbus.SessionBus()
        address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
            dbus_interface="org.a11y.Bus", timeout=5)
        bus = dbus.bus.BusConnection(str(address))
        apps = children(bus, ("org.a11y.atspi.Registry", ROOT))
    except dbus.DBusException as e:
        print("no accessibility bus: %s" % e, file=sys.stderr)
        return 2
    for app in apps:
        try:
            windows = children(bus, app)
        except dbus.DBusException:
            continue  # a program that went away
        for w in windows:
            if str(prop(bus, w, "Name")) != window:
                continue
            parts, todo = [], [w]
            while todo and len(parts) < MAX_PARTS:
                ref = todo.pop(0)
                parts.append(describe(bus, ref))
                todo = children(bus, ref) + todo
            print(json.dumps(parts))
            return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
