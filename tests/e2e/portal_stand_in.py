#!/usr/bin/python3
"""A stand-in for the desktop's portals on the test rigs' private D-Bus session bus: what
the program calls of org.freedesktop.portal.GlobalShortcuts and
org.freedesktop.portal.RemoteDesktop (on org.freedesktop.portal.Desktop at
/org/freedesktop/portal/desktop), answered as the portals answer: each call returns a
request object whose Response signal carries the results.

- GlobalShortcuts: CreateSession (the session's handle), BindShortcuts (the bound shortcuts
  with a trigger_description); the Activated and Deactivated signals.
- RemoteDesktop: CreateSession, SelectDevices (the restore token it was given is noted),
  Start (a restore token, "grant-N"), NotifyKeyboardKeysym: each key goes to the X display
  with xdotool, as the desktop would send it to the focused window.

The test drives it through an interface of its own, app.vocarra.TestPortal: Press(id) and
Release(id) emit Activated and Deactivated for the last shortcut session, Bound() gives
what was bound, Keys() the key symbols sent, Grants() the restore tokens handed back,
Refuse() makes every later RemoteDesktop Start refused, as by a user who says no.

    portal_stand_in.py [INTERFACE...]   "GlobalShortcuts", "RemoteDesktop" (default both);
                                        prints "ready" once it holds its name

Runs until killed. Debian's python3-dbus and python3-gi.
"""

import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
TEST = "app.vocarra.TestPortal"
# xdotool's names for the key symbols the program sends.
KEYSYM_NAMES = {0xffe3: "Control_L", 0xffe1: "Shift_L", 0xffe9: "Alt_L", 0xffeb: "Super_L",
                0xff63: "Insert", 0xff0d: "Return", 0xff1b: "Escape", 0x20: "space"}


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST)
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal

    @dbus.service.method(SESSION)
    def Close(self):
        if self.portal.session == self.__dbus_object_path__:
            self.portal.session = None
        self.remove_from_connection()


class Shortcuts(dbus.service.Object):
    """GlobalShortcuts; RemoteDesktop's methods of the same names are the subclass's."""

    def __init__(self, bus, offered):
        super().__init__(bus, PATH)
        self.bus = bus
        self.offered = offered
        self.session = None
        self.bound = []

    def _answer(self, sender, options, results, code=0):
        token = str(options.get("handle_token", "t%d" % int(time.monotonic() * 1000)))
        path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            return False
        # After the call's reply, as a portal does once the user has answered.
        GLib.timeout_add(50, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "s"))
        path = "%s/session/%s/%s" % (PATH, sender_part(sender), token)
        Session(self.bus, path, self)
        self.session = path
        return self._answer(sender, options, {"session_handle": dbus.String(path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        given = []
        for shortcut_id, props in shortcuts:
            trigger = str(props.get("preferred_trigger", ""))
            self.bound.append((str(shortcut_id), trigger))
            given.append(dbus.Struct(
                (shortcut_id, dbus.Dictionary({
                    "description": props.get("description", ""),
                    "trigger_description": dbus.String(trigger or "unassigned"),
                }, signature="sv")), signature="sa{sv}"))
        return self._answer(sender, options, {
            "shortcuts": dbus.Array(given, signature="(sa{sv})")})

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        if interface in self.offered and name == "version":
            return dbus.UInt32(1 if interface == SHORTCUTS else 2)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    def _now(self):
        return dbus.UInt64(int(time.monotonic() * 1000))

    @dbus.service.method(TEST, in_signature="s", out_signature="b")
    def Press(self, shortcut_id):
        if not self.session:
            return False
        self.Activated(dbus.ObjectPath(self.session), shortcut_id, self._now(),
                       dbus.Dictionary({}, signature="sv"))
        return True

    @dbus.service.method(TEST, in_signature="s", out_signature="b")
    def Release(self, shortcut_id):
        if not self.session:
            return False
        self.Deactivated(dbus.ObjectPath(self.session), shortcut_id, self._now(),
                         dbus.Dictionary({}, signature="sv"))
        return True

    @dbus.service.method(TEST, out_signature="a(ss)")
    def Bound(self):
        return dbus.Array(self.bound, signature="(ss)")


class Portal(Shortcuts):
    def __init__(self, bus, offered):
        super().__init__(bus, offered)
        self.remote_sessions = {}
        self.grants = []
        self.keys = []
        self.starts = 0
        self.refusing = False

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "s"))
        path = "%s/session/%s/%s" % (PATH, sender_part(sender), token)
        Session(self.bus, path, self)
        self.remote_sessions[path] = {"devices": 0, "started": False}
        return self._answer(sender, options, {"session_handle": dbus.String(path)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        self.remote_sessions[str(session)]["devices"] = int(options.get("types", 0))
        self.grants.append(str(options.get("restore_token", "")))
        return self._answer(sender, options, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        if self.refusing:
            # The user said no (answer 1: cancelled).
            return self._answer(sender, options, {}, code=1)
        state = self.remote_sessions[str(session)]
        state["started"] = True
        self.starts += 1
        return self._answer(sender, options, {
            "devices": dbus.UInt32(state["devices"]),
            "restore_token": dbus.String("grant-%d" % self.starts)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu")
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        s = self.remote_sessions.get(str(session))
        if not s or not s["started"] or not s["devices"] & 1:
            raise dbus.exceptions.DBusException(
                "no keyboard in this session", name="org.freedesktop.DBus.Error.AccessDenied")
        self.keys.append((int(keysym), int(state)))
        name = KEYSYM_NAMES.get(int(keysym), chr(int(keysym)))
        subprocess.run(["xdotool", "keydown" if state else "keyup", name], timeout=10)

    @dbus.service.method(TEST, out_signature="a(iu)")
    def Keys(self):
        return dbus.Array(self.keys, signature="(iu)")

    @dbus.service.method(TEST, out_signature="as")
    def Grants(self):
        return dbus.Array(self.grants, signature="s")

    @dbus.service.method(TEST)
    def Refuse(self):
        self.refusing = True


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    names = sys.argv[1:] or ["GlobalShortcuts", "RemoteDesktop"]
    portal = Portal(bus, ["org.freedesktop.portal." + n for n in names])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    sys.exit(main())
