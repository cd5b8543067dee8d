#!/usr/bin/env python3
"""Orders from the command line, through the real program on the test rigs.

`vocarra --toggle`, `--start`, `--stop` and `--cancel` with no copy running end with
status 1 and "Vocarra is not running"; with a copy running they end with status 0 and that
copy acts as on a tap of the hotkey, its press and release, and Escape: a whole dictation
by two --toggle lands in the test window with the clipboard put back; --start, speech,
--stop makes one held dictation; a --stop right after --start is a tap's release and the
recording goes on until --cancel throws it away. Another account's order never reaches
this user's copy (played with setpriv as "nobody" when run as root).

    orders_e2e.py VOCARRA KEY_WINDOW WHISPER_TEST_MODEL

Exit status 77 (skipped) without an X display or the PulseAudio rig.
"""

import os
import shutil
import subprocess
import sys
import time

from rig import (skip, SHORT_SPEECH, WHISPER_NAME, CLIPBOARD_TEXT, Failure, KeyWindow, Program,
                 check, clipboard_back, dictate, history, make_data_folder, missing_rigs,
                 set_clipboard, speak, wait_for, write_settings, print_failure_context)

NOT_RUNNING = "Vocarra is not running"
OTHER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def order(vocarra, env, word, prefix=()):
    """Runs `vocarra --WORD`; returns (status, standard output, standard error)."""
    try:
        r = subprocess.run(list(prefix) + [vocarra, "--" + word], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("vocarra --%s did not end within 20 s" % word)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def delivered(vocarra, env, word):
    status, out, err = order(vocarra, env, word)
    check(status == 0 and err == "" and out == "",
          "--%s is delivered: status 0, nothing printed (status %s, %r %r)"
          % (word, status, out, err))


def finished(prog, mark):
    tail = prog.log()[mark:]
    return "Cleaned in " in tail or "Nothing heard" in tail


def test_nobody_listens(vocarra, env, work):
    before = sorted(os.listdir(work))
    for word in ("toggle", "start", "stop", "cancel"):
        started = time.monotonic()
        status, out, err = order(vocarra, env, word)
        took = time.monotonic() - started
        check(status == 1 and err.strip() == NOT_RUNNING and out == "",
              "--%s with no copy running: status 1 and %r (status %s, %r %r)"
              % (word, NOT_RUNNING, status, out, err))
        check(took < 10, "--%s answers within 10 s (%.1f s)" % (word, took))
    check(sorted(os.listdir(work)) == before,
          "an order makes no data folder (%s)" % sorted(os.listdir(work)))


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    vocarra, key_window, whisper_model = sys.argv[1:4]

    work, data, hist_path, env = make_data_folder(whisper_model)
    wav = os.path.join(work, "speech.wav")
    speak(wav, SHORT_SPEECH)
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    empty_env = dict(env, APPDATA=empty)

    window = KeyWindow(key_window, env)
    prog = None
    status = 1
    try:
        test_nobody_listens(vocarra, empty_env, empty)

        write_settings(data, "fast")
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        prog.wait_log("Hotkey set:", 10)

        # --- a whole dictation by two --toggle
        dictate(prog, window, env, wav, hist_path, "fast",
                tap=lambda e: delivered(vocarra, e, "toggle"))
        check(prog.log().count("An order from another start of Vocarra: toggle") == 2,
              "the running copy logged both orders")

        # --- a hold: --start, speech, --stop
        time.sleep(1.0)
        before = len(history(hist_path))
        typed_before = window.text()
        window.focus(env)
        set_clipboard(env, CLIPBOARD_TEXT)
        mark = len(prog.log())
        delivered(vocarra, env, "start")
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
        delivered(vocarra, env, "stop")
        wait_for(lambda: finished(prog, mark), 120, "the held recording to finish")
        tail = prog.log()[mark:]
        check(tail.count("Listening") == 1, "hold: one recording, ended by --stop")
        if "Nothing heard" not in tail:
            wait_for(lambda: len(history(hist_path)) == before + 1, 10,
                     "the held dictation's history entry")
            entry = history(hist_path)[-1]
            wait_for(lambda: window.text() == typed_before + entry["clean"], 20,
                     "the held dictation's text in the test window")
            check(clipboard_back(env), "hold: the clipboard holds its earlier text")
        else:
            print("note: hold: nothing heard", flush=True)

        # --- a tap by --start and a quick --stop: the recording goes on; --cancel ends it
        time.sleep(1.0)
        before = len(history(hist_path))
        typed_before = window.text()
        mark = len(prog.log())
        delivered(vocarra, env, "start")
        delivered(vocarra, env, "stop")
        prog.wait_log("Listening", 10, mark)
        time.sleep(1.0)
        check("Cancelled" not in prog.log()[mark:] and not finished(prog, mark),
              "tap: a --stop right after --start leaves the recording running")
        delivered(vocarra, env, "cancel")
        prog.wait_log("Cancelled", 10, mark)
        time.sleep(1.5)
        check(not finished(prog, mark), "cancel: nothing was transcribed or cleaned")
        check(window.text() == typed_before, "cancel: nothing typed")
        check(len(history(hist_path)) == before, "cancel: no history entry")

        # --- another account cannot order this user's copy
        if os.geteuid() == 0 and shutil.which("setpriv"):
            mark = len(prog.log())
            other, _, err = order(vocarra, env, "toggle", OTHER)
            check(other == 1 and NOT_RUNNING in err,
                  "another account's --toggle is not delivered (status %s, %r)" % (other, err))
            time.sleep(1.0)
            check("Listening" not in prog.log()[mark:], "and starts no recording")
        else:
            print("note: another account is played only as root, with setpriv", flush=True)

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
