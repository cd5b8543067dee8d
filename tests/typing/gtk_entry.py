#!/usr/bin/python3
# A GTK text entry for the paste tests, reporting on standard output as the key window
# does: "shown" once mapped, "focus" when the entry has the keyboard focus, and
# "text <text>" whenever its text changes.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="vocarra key window")
window.set_default_size(400, 80)
entry = Gtk.Entry()
window.add(entry)
entry.connect("changed", lambda e: say("text " + e.get_text()))
entry.connect("focus-in-event", lambda *_: say("focus") or False)
window.connect("map-event", lambda *_: say("shown") or False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
