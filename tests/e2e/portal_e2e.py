#!/usr/bin/env python3
"""The hotkey through the desktop's GlobalShortcuts portal, through the real program.

On the headless sway of `VOCARRA_SWAY=1 scripts/with-rigs.sh`, with the stand-in portal
(portal_stand_in.py) on the rigs' private session bus: the program binds one shortcut,
proposing its hotkey (ctrl+alt) as "CTRL+ALT"; the portal's Activated and Deactivated then
act as the hotkey's press and release: two quick taps make a whole dictation that lands in a
Wayland GTK entry, and a hold (Activated, speech, Deactivated) makes another one. Without
the portal the program says in its log how to bind the desktop's shortcut instead.

    portal_e2e.py VOCARRA KEY_TOOL WHISPER_TEST_MODEL

Exit status 77 (skipped) without the sway, PulseAudio and D-Bus rigs.
"""

import os
import shutil
import subprocess
import sys
import time

import wayland_e2e
from rig import (skip, SHORT_SPEECH, WHISPER_NAME, CLIPBOARD_TEXT, Failure, Program, check,
                 history, make_data_folder, speak, wait_for, write_settings,
                 print_failure_context)
from wayland_e2e import ZenityEntry, clipboard, set_clipboard, wayland_env

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal_stand_in.py")


def portal(env, method, *args):
    r = subprocess.run(["dbus-send", "--session", "--print-reply",
                        "--dest=org.freedesktop.portal.Desktop",
                        "/org/freedesktop/portal/desktop", "app.vocarra.TestPortal." + method,
                        *args], env=env, capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        raise Failure("the stand-in portal did not answer %s: %s" % (method, r.stderr))
    return r.stdout


def shortcut(env, down):
    out = portal(env, "Press" if down else "Release", "string:talk")
    check("boolean true" in out, "the portal %s the shortcut" % ("presses" if down else "lets go"))


def finished(prog, mark):
    tail = prog.log()[mark:]
    return "Cleaned in " in tail or "Nothing heard" in tail


def landed(prog, env, hist_path, target, before, mark, what):
    wait_for(lambda: finished(prog, mark), 120, what + "'s finishing run")
    tail = prog.log()[mark:]
    check(tail.count("Listening") == 1, "%s: one recording" % what)
    check("Nothing heard" not in tail, "%s: speech was heard" % what)
    after = wait_for(lambda: (lambda h: h if len(h) == before + 1 else None)(history(hist_path)),
                     10, what + "'s history entry")
    time.sleep(1.0)
    check(clipboard(env) == CLIPBOARD_TEXT.encode(), "%s: the clipboard holds its text again"
          % what)
    got = target.text(env)
    check(got == after[-1]["clean"], "%s: the entry got exactly the dictation (got %r, want %r)"
          % (what, got, after[-1]["clean"]))


def main():
    if not os.environ.get("VOCARRA_TEST_WAYLAND_DISPLAY") or \
            not os.environ.get("VOCARRA_TEST_PULSE") or \
            not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return skip("needs the sway, PulseAudio and D-Bus rigs (VOCARRA_SWAY=1 "
                    "scripts/with-rigs.sh)")
    missing = [t for t in ("swaymsg", "zenity", "wl-copy", "wl-paste", "dbus-send", "paplay",
                           "espeak-ng") if not shutil.which(t)]
    if missing:
        return skip("missing " + ", ".join(missing))
    vocarra, wayland_e2e.KEY_TOOL, whisper_model = sys.argv[1:4]

    work, data, hist_path, env = make_data_folder(whisper_model)
    env = wayland_env(env)
    wav = os.path.join(work, "speech.wav")
    speak(wav, SHORT_SPEECH)
    stand_in = None
    prog = None
    targets = []
    status = 1
    try:
        write_settings(data, "fast")
        # --- no portal: the log says what to do instead
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        check("The desktop offers no shortcut portal: bind vocarra --toggle to a key"
              in prog.log(), "without the portal the log says to bind vocarra --toggle")
        prog.stop()

        # --- with the portal
        stand_in = subprocess.Popen([STAND_IN], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
        check(stand_in.stdout.readline().strip() == "ready", "the stand-in portal is up")
        mark = len(prog.log())
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Hotkey through the desktop's shortcut portal", 60, mark)
        prog.wait_log("Hotkey set: ctrl+alt", 120, mark)
        prog.wait_log("Desktop shortcut bound through the portal: CTRL+ALT", 20, mark)
        bound = portal(env, "Bound")
        check('string "talk"' in bound and 'string "CTRL+ALT"' in bound,
              "the hotkey was proposed as the trigger CTRL+ALT (%r)" % bound)

        # --- two taps
        target = ZenityEntry(env)
        targets.append(target)
        set_clipboard(env, CLIPBOARD_TEXT.encode())
        before = len(history(hist_path))
        mark = len(prog.log())
        shortcut(env, True)
        shortcut(env, False)
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
        time.sleep(0.5)
        shortcut(env, True)
        shortcut(env, False)
        landed(prog, env, hist_path, target, before, mark, "taps")
        target.stop()

        # --- a hold
        time.sleep(1.0)
        target = ZenityEntry(env)
        targets.append(target)
        set_clipboard(env, CLIPBOARD_TEXT.encode())
        before = len(history(hist_path))
        mark = len(prog.log())
        shortcut(env, True)
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
        shortcut(env, False)
        landed(prog, env, hist_path, target, before, mark, "hold")
        check(prog.proc.poll() is None, "the program is still running")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        for t in targets:
            t.stop()
        if prog:
            prog.stop()
        if stand_in:
            stand_in.kill()
            stand_in.wait(5)
        if status != 0:
            print_failure_context(data)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
