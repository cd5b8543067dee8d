#!/usr/bin/env python3
"""Escape and holding the hotkey, through the real program on the test rigs.

Escape while recording throws the recording away: the test window, the clipboard and
history.json stay as they were, and the window still gets its Escape (the key is watched,
never taken). Then a hold of ctrl+alt while speech plays, let go afterwards, makes one
dictation (the recording indicator is on screen meanwhile, the test window keeps the focus
and gets the paste), and a dictation by quick taps works as ever.

    gestures_e2e.py VOCARRA KEY_WINDOW WHISPER_TEST_MODEL

Exit status 77 (skipped) without an X display or the PulseAudio rig.
"""

import os
import shutil
import subprocess
import sys
import time

from rig import (skip, SHORT_SPEECH, WHISPER_NAME, CLIPBOARD_TEXT, Failure, KeyWindow, Program,
                 check, clipboard, dictate, history, make_data_folder, missing_rigs,
                 set_clipboard, speak, tap_hotkey, wait_for, write_settings,
                 print_failure_context)


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=10)


def finished(prog, mark):
    tail = prog.log()[mark:]
    return "Cleaned in " in tail or "Nothing heard" in tail


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    vocarra, key_window, whisper_model = sys.argv[1:4]

    work, data, hist_path, env = make_data_folder(whisper_model)
    wav = os.path.join(work, "speech.wav")
    speak(wav, SHORT_SPEECH)

    window = KeyWindow(key_window, env)
    prog = None
    status = 1
    try:
        write_settings(data, "fast")
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        prog.wait_log("Hotkey set:", 10)

        # --- Escape while recording
        window.focus(env)
        set_clipboard(env, CLIPBOARD_TEXT)
        typed_before = window.text()
        lines_before = len(window.snapshot())
        mark = len(prog.log())
        tap_hotkey(env)
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
        xdotool(env, "key", "Escape")
        prog.wait_log("Cancelled", 10, mark)
        time.sleep(1.5)  # anything typed or recorded would be here by now
        check(not finished(prog, mark), "cancel: nothing was transcribed or cleaned")
        check(window.text() == typed_before, "cancel: nothing typed")
        check(clipboard(env) == CLIPBOARD_TEXT, "cancel: the clipboard untouched")
        check(history(hist_path) == [], "cancel: no history entry")
        check("press Esc" in window.snapshot()[lines_before:],
              "cancel: the focused window still got its Escape")

        # --- a hold: ctrl+alt down, speak, let go
        before = len(history(hist_path))
        mark = len(prog.log())
        window.focus(env)
        xdotool(env, "keydown", "ctrl", "keydown", "alt")
        try:
            prog.wait_log("Listening", 10, mark)
            time.sleep(0.3)
            found = subprocess.run(["xdotool", "search", "--name", "^Vocarra recording$"],
                                   env=env, capture_output=True, text=True, timeout=10)
            check(found.stdout.strip() != "", "hold: the recording indicator is on screen")
            subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
            focused = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], env=env,
                                     capture_output=True, text=True, timeout=5)
            check(focused.stdout.strip() == "vocarra key window",
                  "hold: the test window kept the focus (got %r)" % focused.stdout.strip())
        finally:
            xdotool(env, "keyup", "alt", "keyup", "ctrl")
        wait_for(lambda: finished(prog, mark), 120, "the held recording to finish")
        tail = prog.log()[mark:]
        check(tail.count("Listening") == 1, "hold: one recording, stopped by letting go")
        if "Nothing heard" not in tail:
            wait_for(lambda: len(history(hist_path)) == before + 1, 10,
                     "the held dictation's history entry")
            entry = history(hist_path)[-1]
            wait_for(lambda: window.text().endswith(entry["clean"]), 5,
                     "the held dictation's text in the test window")
        else:
            print("note: hold: nothing heard", flush=True)

        # --- quick taps toggle as ever (past the 0.8 s that follow the release)
        time.sleep(1.0)
        dictate(prog, window, env, wav, hist_path, "fast", 0)
        check(prog.proc.poll() is None, "the program is still running")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        if prog:
            prog.stop()
        window.stop()
        if status != 0:
            print_failure_context(data, window)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
