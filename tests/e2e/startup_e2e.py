#!/usr/bin/env python3
"""A data folder that cannot be created: the program says so in a message box titled
"Vocarra", logs the reason to its standard output only and ends with status 1 once the
box is answered. A data folder under profiles named José, Иван and 李明: the program
makes it, logs there and shows its first window.

    startup_e2e.py VOCARRA

Runs on the X display of scripts/with-rigs.sh and exits 77 (skipped) without it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading

from rig import skip, Failure, check, end_process, program_env, run_checks, wait_for


def visible_window(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                           capture_output=True, text=True, timeout=10)
    return found.stdout.split()


def focused_window_name():
    r = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True,
                       text=True, timeout=5)
    return r.stdout.strip()


def test_uncreatable_data_folder(exe):
    work = tempfile.mkdtemp(prefix="vocarra-startup-")
    proc = None
    try:
        # APPDATA below a regular file: no folder can be made there, not even by root.
        blocker = os.path.join(work, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("a file where a folder is needed")
        env = program_env(blocker)
        proc = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = []
        reader = threading.Thread(target=lambda: output.append(proc.stdout.read()), daemon=True)
        reader.start()

        def still_running():
            if proc.poll() is not None:
                raise Failure("the program ended (status %s) before showing a message box"
                              % proc.returncode)

        def box():
            still_running()
            return visible_window("Vocarra")
        window = wait_for(box, 30, "a window titled Vocarra", step=0.2)[0]

        def box_has_focus():
            still_running()
            subprocess.run(["xdotool", "windowactivate", window], capture_output=True,
                           timeout=5)
            return focused_window_name() == "Vocarra"
        wait_for(box_has_focus, 10, "the message box to take the focus", step=0.3)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        try:
            status = proc.wait(15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 15 s of answering the message box")
        reader.join(10)
        text = output[0].decode("utf-8", "replace") if output else ""
        check(status == 1, "the program ends with status 1 (status %s)" % status)
        check("Couldn't create the data folder: " in text,
              "the reason is on standard output (%r)" % text)
        check("starting ---" not in text, "nothing of the normal start is logged")
        leftovers = [os.path.join(d, f) for d, _, files in os.walk(work) for f in files
                     if f != "not-a-folder"]
        check(not leftovers, "no file is written anywhere (%s)" % leftovers)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait(10)
        shutil.rmtree(work, ignore_errors=True)


def test_data_folder_named_in_any_script(exe):
    work = tempfile.mkdtemp(prefix="vocarra-startup-")
    try:
        for user in ("Jos\u00e9", "\u0418\u0432\u0430\u043d", "\u674e\u660e"):
            appdata = os.path.join(work, user, "AppData", "Roaming")
            os.makedirs(appdata)
            log = os.path.join(appdata, "Vocarra", "vocarra.log")
            proc = subprocess.Popen([exe], env=program_env(appdata), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                def started():
                    if proc.poll() is not None:
                        raise Failure("the program ended (status %s) under %s"
                                      % (proc.returncode, user))
                    return visible_window("Before you start")
                wait_for(started, 30, "the first window under %s" % user, step=0.2)
                wait_for(lambda: os.path.isfile(log) and "starting ---" in open(
                    log, encoding="utf-8", errors="replace").read(), 10,
                    "the start line in %s" % log)
                check(os.path.isdir(os.path.join(appdata, "Vocarra", "models")),
                      "the data and models folders are made under %s" % user)
            finally:
                end_process(proc)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    exe = sys.argv[1]
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        return skip("needs DISPLAY and xdotool (run under scripts/with-rigs.sh)")
    return run_checks(lambda: test_uncreatable_data_folder(exe),
                      lambda: test_data_folder_named_in_any_script(exe))


if __name__ == "__main__":
    sys.exit(main())
