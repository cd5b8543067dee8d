#!/usr/bin/env python3
"""One copy at a time, through the real program: a second start asks the running copy to
show its window and ends with status 0; a copy that was killed (its lock and socket left
behind) does not keep the next start from running; folders another account made first
under the names the program would use (played with setpriv as "nobody") neither keep it
from starting nor hold its lock.

    single_instance_e2e.py VOCARRA

Runs on the X display of scripts/with-rigs.sh and exits 77 (skipped) without it.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from rig import Failure, Program, check, program_env, run_checks, skip, wait_for, \
    write_settings


def visible_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vocarra$"],
                           capture_output=True, text=True, timeout=10)
    return found.stdout.split()


def wait_window(prog, what):
    def shown():
        if prog.proc.poll() is not None:
            raise Failure("the program ended (status %s) while waiting for %s"
                          % (prog.proc.returncode, what))
        return visible_windows()
    return wait_for(shown, 30, what, step=0.2)


def second_start(exe, env):
    try:
        r = subprocess.run([exe], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("a second start did not end within 30 s")
    return r.returncode


def test_one_copy(exe):
    work = tempfile.mkdtemp(prefix="vocarra-single-")
    progs = []
    try:
        env = program_env(work)
        data = os.path.join(work, "Vocarra")
        os.makedirs(data)
        write_settings(data, "fast")
        out = os.path.join(work, "out.txt")

        first = Program(exe, env, data, out)
        progs.append(first)
        window = wait_window(first, "the first copy's window")[0]
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True,
                       timeout=10)
        wait_for(lambda: not visible_windows(), 10, "the window to be minimized", step=0.2)

        check(second_start(exe, env) == 0, "a second start ends with status 0")
        wait_window(first, "the first copy's window to be shown again")
        check(first.proc.poll() is None, "the first copy keeps running")
        check(first.log().count("starting ---") == 1,
              "only the first copy started (%r)" % first.log().count("starting ---"))
        check("Vocarra is already running: its window is shown" in first.log(),
              "the second start says why it ended")

        # A killed copy leaves its lock file and its socket behind.
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait(10)
        third = Program(exe, env, data, out)
        progs.append(third)
        wait_window(third, "the window of a start after the kill")
        check(third.log().count("starting ---") == 2, "the start after the kill runs")
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vocarra$",
                        "windowminimize", "--sync"], timeout=10)
        wait_for(lambda: not visible_windows(), 10, "the window to be minimized", step=0.2)
        check(second_start(exe, env) == 0, "that copy answers the next start")
        wait_window(third, "that copy's window to be shown again")
        check(third.proc.poll() is None, "it keeps running")
    finally:
        for p in progs:
            p.stop()
        shutil.rmtree(work, ignore_errors=True)


OTHER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def as_other_account(*command):
    subprocess.run(OTHER + list(command), check=True, timeout=10)


def test_other_account_first(exe):
    """Another account made this user's runtime folder and the folder the program would
    make in the temporary folder, both only theirs; the program keeps its lock elsewhere,
    of its own, and still finds its running copy."""
    work = tempfile.mkdtemp(prefix="vocarra-single-other-")
    os.chmod(work, 0o711)  # the other account may pass through to its folders
    progs = []
    try:
        env = program_env(work)
        tmp = os.path.join(work, "tmp")
        os.mkdir(tmp)
        os.chmod(tmp, 0o1777)
        runtime = os.path.join(tmp, "run-other")
        as_other_account("mkdir", "-m", "700", runtime)
        as_other_account("mkdir", "-m", "700", os.path.join(tmp, "vocarra-%d" % os.geteuid()))
        env["TMPDIR"] = tmp
        env["XDG_RUNTIME_DIR"] = runtime
        data = os.path.join(work, "Vocarra")
        os.makedirs(data)
        write_settings(data, "fast")
        out = os.path.join(work, "out.txt")

        first = Program(exe, env, data, out)
        progs.append(first)
        window = wait_window(first, "the window of a start after the other account's folders")[0]
        locks = [n for n in os.listdir(data) if n.endswith(".lock")]
        check(len(locks) == 1, "the lock lies in the user's data folder (%s)" % locks)
        check(os.stat(os.path.join(data, locks[0])).st_uid == os.geteuid(),
              "the lock is the user's own")
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True,
                       timeout=10)
        wait_for(lambda: not visible_windows(), 10, "the window to be minimized", step=0.2)
        check(second_start(exe, env) == 0, "a second start ends with status 0")
        wait_window(first, "the first copy's window to be shown again")
        check(first.log().count("starting ---") == 1, "only the first copy started")
    finally:
        for p in progs:
            p.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    exe = sys.argv[1]
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        return skip("needs DISPLAY and xdotool (run under scripts/with-rigs.sh)")
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        status = run_checks(lambda: test_one_copy(exe))
        return status or skip("another account is played only as root, with setpriv")
    return run_checks(lambda: test_one_copy(exe), lambda: test_other_account_first(exe))


if __name__ == "__main__":
    sys.exit(main())
