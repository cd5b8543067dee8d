#!/usr/bin/env python3
"""A Wayland desktop where nothing can type, through the real program.

Weston on its headless backend plays a compositor that offers other programs neither the
data-control clipboard nor the virtual keyboard nor a layer shell, with no X server beside
it (as GNOME without XWayland). The program starts there as a Wayland client and says in its
log that nothing can type or reach the clipboard and that the recording indicator is not
shown; a whole dictation started and stopped by `vocarra --toggle` reaches History, and the
failed paste says why (the state line's wording is the engine tests').

    nothing_types_e2e.py VOCARRA WHISPER_TEST_MODEL

Exit status 77 (skipped) without weston or the PulseAudio rig.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from rig import (skip, SHORT_SPEECH, WHISPER_NAME, Failure, Program, check, end_process,
                 history, make_data_folder, speak, wait_for, write_settings,
                 print_failure_context)


def start_weston(runtime):
    """Weston on its headless backend with a socket in `runtime`; (process, socket path)."""
    socket = os.path.join(runtime, "wayland-nothing")
    proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=wayland-nothing",
                             "--idle-time=0", "--no-config"],
                            env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    wait_for(lambda: os.path.exists(socket), 15, "weston's socket")
    return proc, socket


def toggle(vocarra, env):
    r = subprocess.run([vocarra, "--toggle"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)
    check(r.returncode == 0, "vocarra --toggle is delivered (status %s, %r)"
          % (r.returncode, r.stderr))


def main():
    if not os.environ.get("VOCARRA_TEST_PULSE"):
        return skip("needs the PulseAudio rig (scripts/with-rigs.sh)")
    missing = [t for t in ("weston", "espeak-ng", "paplay") if not shutil.which(t)]
    if missing:
        return skip("missing " + ", ".join(missing))
    vocarra, whisper_model = sys.argv[1:3]

    work, data, hist_path, env = make_data_folder(whisper_model)
    runtime = tempfile.mkdtemp(prefix="vocarra-weston-")  # 0700, as a runtime folder is
    weston, socket = start_weston(runtime)
    env.pop("DISPLAY", None)
    env["WAYLAND_DISPLAY"] = socket
    env.pop("XDG_CURRENT_DESKTOP", None)
    wav = os.path.join(work, "speech.wav")
    speak(wav, SHORT_SPEECH)
    prog = None
    status = 1
    try:
        write_settings(data, "fast")
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        log = prog.log()
        check("Window system: wayland" in log, "the program runs as a Wayland client")
        check("Desktop session: Wayland; nothing can type or reach the clipboard here: "
              "dictations stay in History" in log, "the log says nothing can type here")
        check("The compositor offers no layer shell: the recording indicator is not shown"
              in log, "the log says the indicator is not shown")

        before = history(hist_path)
        mark = len(prog.log())
        toggle(vocarra, env)
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
        time.sleep(0.5)
        toggle(vocarra, env)
        prog.wait_log("Paste failed:", 120, mark)
        tail = prog.log()[mark:]
        line = tail[tail.index("Paste failed:"):].splitlines()[0]
        check(line == "Paste failed: no clipboard reachable on this desktop",
              "the failed paste says no clipboard is reachable (%r)" % line)
        after = wait_for(lambda: (lambda h: h if len(h) == len(before) + 1 else None)(
            history(hist_path)), 10, "the history entry")
        check(after[-1]["clean"].strip() != "", "the dictation reaches History (%r)"
              % after[-1]["clean"])
        check(prog.proc.poll() is None, "the program is still running")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        if prog:
            prog.stop()
        end_process(weston)
        if status != 0:
            print_failure_context(data)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
