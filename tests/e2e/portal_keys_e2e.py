#!/usr/bin/env python3
"""The paste keys through the desktop's RemoteDesktop portal, through the real program.

A Wayland desktop with XWayland and no data-control clipboard (GNOME, KDE) is played on the
rigs' X display: WAYLAND_DISPLAY names a compositor that is not there, and the stand-in
portal (portal_stand_in.py RemoteDesktop) on the rigs' bus types each key it is sent into
the X display, as the desktop would into its focused window. The program asks the portal
for a keyboard session with a persistent grant, keeps the restore token in its data folder
(private), and a whole dictation by the hotkey lands in the test window through the portal's
keys with the clipboard put back; the next start hands the kept grant back, so the user
would approve once. When the user refuses the grant, nothing can type: a dictation is left on
the clipboard, not put back, and in History.

    portal_keys_e2e.py VOCARRA KEY_WINDOW WHISPER_TEST_MODEL

Exit status 77 (skipped) without the X, PulseAudio and D-Bus rigs.
"""

import os
import shutil
import stat
import subprocess
import sys
import time

from rig import (skip, CLIPBOARD_TEXT, SHORT_SPEECH, WHISPER_NAME, Failure, KeyWindow, Program,
                 check, clipboard, dictate, history, make_data_folder, missing_rigs, read_text,
                 record, set_clipboard, speak, wait_for, write_settings, print_failure_context)

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal_stand_in.py")
GRANT = "remote_desktop_grant"


def portal(env, method):
    r = subprocess.run(["dbus-send", "--session", "--print-reply",
                        "--dest=org.freedesktop.portal.Desktop",
                        "/org/freedesktop/portal/desktop", "app.vocarra.TestPortal." + method],
                       env=env, capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        raise Failure("the stand-in portal did not answer %s: %s" % (method, r.stderr))
    return r.stdout


def refused_dictation(prog, window, env, wav, hist_path, mark):
    """A dictation whose keys the desktop refused: recorded, not typed, left on the
    clipboard and not put back."""
    before = history(hist_path)
    typed_before = window.text()
    window.focus(env)
    set_clipboard(env, CLIPBOARD_TEXT)
    record(prog, env, wav, mark)
    prog.wait_log("Paste failed:", 120, mark)
    tail = prog.log()[mark:]
    line = tail[tail.index("Paste failed:"):].splitlines()[0]
    check(line.endswith("- left on the clipboard"),
          "the failed paste says the text is left on the clipboard (%r)" % line)
    after = wait_for(lambda: (lambda h: h if len(h) == len(before) + 1 else None)(
        history(hist_path)), 10, "the new history entry")
    entry = after[-1]
    check(entry["clean"].strip() != "", "the dictation reaches History")
    time.sleep(1.5)  # longer than any restore would wait
    check(clipboard(env) == entry["clean"],
          "the clipboard still holds the dictation (%r), not the old text" % clipboard(env))
    check(window.text() == typed_before, "no keys reached the window")
    return True


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not shutil.which("dbus-send"):
        return skip("needs the rigs' D-Bus session bus and dbus-send")
    vocarra, key_window, whisper_model = sys.argv[1:4]

    work, data, hist_path, env = make_data_folder(whisper_model)
    wav = os.path.join(work, "speech.wav")
    speak(wav, SHORT_SPEECH)
    desktop_env = dict(env, WAYLAND_DISPLAY="no-compositor-here", XDG_CURRENT_DESKTOP="GNOME")
    stand_in = subprocess.Popen([STAND_IN, "RemoteDesktop"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
    window = KeyWindow(key_window, env)
    prog = None
    status = 1
    try:
        check(stand_in.stdout.readline().strip() == "ready", "the stand-in portal is up")
        write_settings(data, "fast")
        prog = Program(vocarra, desktop_env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        prog.wait_log("Typing through the desktop's remote desktop portal", 20)
        prog.wait_log("Hotkey set:", 10)
        grant = os.path.join(data, GRANT)
        check(read_text(grant) == "grant-1", "the desktop's grant is kept (%r)"
              % read_text(grant))
        check(stat.S_IMODE(os.stat(grant).st_mode) == 0o600, "and only the user can read it")

        check(dictate(prog, window, env, wav, hist_path, "fast"), "a dictation was heard")
        keys = portal(env, "Keys")
        check("int32 65507" in keys and "int32 118" in keys,
              "the paste went through the portal as ctrl and v (%s)" % " ".join(keys.split()))
        prog.stop()

        mark_grants = portal(env, "Grants")
        check('string ""' in mark_grants, "the first start had no grant to hand back")
        mark = len(read_text(os.path.join(data, "vocarra.log")))
        prog = Program(vocarra, desktop_env, data, os.path.join(work, "stdout2.txt"))
        prog.wait_log("Typing through the desktop's remote desktop portal", 60, mark)
        grants = portal(env, "Grants")
        check('string "grant-1"' in grants, "the next start handed the kept grant back (%s)"
              % " ".join(grants.split()))
        check(read_text(grant) == "grant-2", "and keeps the renewed one")
        prog.stop()

        # The user says no: nothing can type, and the dictation is left on the clipboard
        # (the X11 owner's offer reaches the desktop's windows) and in History.
        portal(env, "Refuse")
        mark = len(read_text(os.path.join(data, "vocarra.log")))
        prog = Program(vocarra, desktop_env, data, os.path.join(work, "stdout3.txt"))
        prog.wait_log("remote desktop portal refused", 60, mark)
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120, mark)
        prog.wait_log("Hotkey set:", 10, mark)
        check(refused_dictation(prog, window, env, wav, hist_path, mark),
              "a dictation was heard")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        if prog:
            prog.stop()
        window.stop()
        stand_in.kill()
        stand_in.wait(5)
        if status != 0:
            print_failure_context(data, window)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
