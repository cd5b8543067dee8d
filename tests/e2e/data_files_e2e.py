#!/usr/bin/env python3
"""The stored files through the real program's start: no content of settings.json or
history.json stops the program from starting, a file it cannot use is kept as ".bad"
with a log line saying why, a file it cannot read is never saved over, and everything
it keeps is for its user alone.

    data_files_e2e.py VOCARRA [table|private|unreadable...]

Runs on the X display of scripts/with-rigs.sh and exits 77 (skipped) without it. Each
start has no speech model and no accepted agreement, so it ends at the agreement window
("Before you start") without loading anything.
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from rig import skip, Failure, Program, check, end_process, program_env, read_text, run_checks, \
    wait_for

AGREEMENT = "Before you start"
ARMED_AFTER = 1.2  # the agree button waits this long before it takes a click
OTHER_UID = 4242  # owns the files the program must not be able to read


def nested(depth):
    return b'{"x":' + b"[" * depth + b"]" * depth + b"}"


def huge_string():
    return b'{"hotkey": "' + b"a" * (100 * 1024 * 1024) + b'"}'


# (name, file, bytes, what becomes of the file, what the log says about it)
CASES = [
    ("settings nested 200000 deep", "settings.json", lambda: nested(200000), "set aside",
     "nested more than 128 levels deep"),
    ("history nested 200000 deep", "history.json", lambda: b"[" + nested(200000) + b"]",
     "set aside", "nested more than 128 levels deep"),
    ("number out of range", "settings.json", lambda: b'{"mic": 1e999}', "set aside",
     "not valid JSON"),
    ("numbers past 64 bits", "settings.json",
     lambda: b'{"mic": 123456789012345678901234567890, "sounds": -1.7e308}', "read", None),
    ("a 100 MB string", "settings.json", huge_string, "set aside", "larger than 64 MB"),
    ("invalid UTF-8", "history.json",
     lambda: b'[{"time": "t", "raw": "\xff\xfe", "clean": "c"}]', "set aside", "not valid JSON"),
    ("NUL bytes", "settings.json", lambda: b'{"hotkey": "f8"}\0\0\0', "set aside",
     "it holds NUL bytes"),
    ("byte-order mark", "settings.json", lambda: b'\xef\xbb\xbf{"hotkey": "f8"}', "set aside",
     "byte-order mark"),
    ("wrong types in settings", "settings.json",
     lambda: b'{"hotkey": 5, "mic": "x", "cleanup_mode": [], "whisper_model": null, '
             b'"sounds": "yes", "vocab": {"a": 1}, "replacements": [[1, 2], "x"], '
             b'"disclaimer_accepted": "true", "paste_keys": 3}', "read", None),
    ("wrong top-level type", "history.json", lambda: b'{"time": "t"}', "set aside",
     "it holds object, not array"),
    ("wrong types in history", "history.json",
     lambda: b'[1, "x", null, {"time": 5, "raw": [], "clean": {}}, '
             b'{"time": "t", "raw": "r", "clean": "c", "seconds": "x", "mode": 4}]', "read", None),
    ("a folder in place of the file", "settings.json", None, "unreadable", "it is a folder"),
]


def visible(name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                       capture_output=True, text=True, timeout=10)
    return r.stdout.split()


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Start:
    """One start of the program on a data folder of its own; its standard output goes
    to a file (not a terminal) unless `terminal`."""

    def __init__(self, exe, work, terminal=False, prefix=()):
        self.work = work
        self.data = os.path.join(work, "Vocarra")
        self.log_path = os.path.join(self.data, "vocarra.log")
        self.out_path = os.path.join(work, "stdout.txt")
        env = program_env(work)
        if terminal:
            self.prog = Program(exe, env, self.data, self.out_path, prefix)
            self.proc = self.prog.proc
        else:
            self.prog = None
            self.out = open(self.out_path, "wb")
            # Standard error apart: Qt's own warnings are no log lines.
            self.err = open(os.path.join(work, "stderr.txt"), "wb")
            self.proc = subprocess.Popen(list(prefix) + [exe], env=env,
                                         stdin=subprocess.DEVNULL, stdout=self.out,
                                         stderr=self.err)

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure("the program ended (status %s); its log:\n%s"
                          % (self.proc.returncode, read_text(self.log_path)[-2000:]))

    def agreement_window(self):
        def shown():
            self.alive()
            return visible(AGREEMENT)
        return wait_for(shown, 30, "the agreement window", step=0.2)[0]

    def log(self):
        return read_text(self.log_path)

    def wait_log(self, text, timeout=10):
        def seen():
            self.alive()
            return text in self.log()
        wait_for(seen, timeout, repr(text) + " in the log")

    def agree(self, window):
        """Clicks the agree button once it is armed; returns once the window is gone."""
        time.sleep(ARMED_AFTER + 0.3)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True, timeout=10).stdout
        size = dict(line.split("=", 1) for line in geometry.split())
        # The button is 170 x 38 in the bottom-right corner, inside the 22 / 20 px margins.
        x, y = int(size["WIDTH"]) - 22 - 85, int(size["HEIGHT"]) - 20 - 19

        def gone():
            self.alive()
            if not visible(AGREEMENT):
                return True
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y),
                            "click", "1"], capture_output=True, timeout=10)
            time.sleep(0.5)
            return False
        wait_for(gone, 20, "the agreement window to close after the agree button", step=0.2)

    def stop(self):
        if self.prog:
            self.prog.stop()
        else:
            end_process(self.proc)
            self.out.close()
            self.err.close()


def fresh_work():
    return tempfile.mkdtemp(prefix="vocarra-files-")


def test_damaged_files_table(exe):
    for name, file_name, content, outcome, reason in CASES:
        work = fresh_work()
        start = None
        try:
            data = os.path.join(work, "Vocarra")
            os.makedirs(data)
            path = os.path.join(data, file_name)
            bytes_ = content() if content else None
            if bytes_ is None:
                os.makedirs(path)
            else:
                with open(path, "wb") as f:
                    f.write(bytes_)
            began = time.monotonic()
            start = Start(exe, work)
            start.agreement_window()
            start.wait_log("starting ---")
            time.sleep(0.3)
            start.alive()
            took = time.monotonic() - began
            log = start.log()
            backup = path + ".bad"
            if outcome == "set aside":
                check(read_bytes(backup) == bytes_ and mode(backup) == 0o600,
                      "%s: kept as %s.bad, for the user alone" % (name, file_name))
                check("Couldn't use %s (" % file_name in log and reason in log and
                      "- kept as %s.bad and started from the defaults" % file_name in log,
                      "%s: the log says why (%r)" % (name, log[-400:]))
            else:
                check(not os.path.exists(backup), "%s: no copy is made" % name)
            if outcome == "unreadable":
                check("Can't read %s (%s) - not saving over it" % (file_name, reason) in log,
                      "%s: the log says it is not saved over (%r)" % (name, log[-400:]))
            if outcome == "read":
                check("Couldn't use" not in log and "Can't read" not in log,
                      "%s: read without complaint" % name)
            check(start.proc.poll() is None,
                  "%s: the program started and still runs (%.1fs)" % (name, took))
        finally:
            if start:
                start.stop()
            shutil.rmtree(work, ignore_errors=True)


def test_private_files(exe):
    """A fresh start under umask 022 makes the folder 0700 and its files 0600; a folder
    left open by an earlier version is narrowed with one log line; log lines reach
    standard output only when it is a terminal."""
    old_umask = os.umask(0o022)
    work = fresh_work()
    try:
        start = Start(exe, work)
        try:
            start.agree(start.agreement_window())
            settings = os.path.join(start.data, "settings.json")
            wait_for(lambda: os.path.exists(settings), 10, "settings.json")
        finally:
            start.stop()
        data = start.data
        check(mode(data) == 0o700 and mode(os.path.join(data, "models")) == 0o700,
              "a new data folder and its models folder are 0700")
        for name in ("settings.json", "vocarra.log"):
            check(mode(os.path.join(data, name)) == 0o600, "%s is 0600" % name)
        check(read_bytes(start.out_path) == b"",
              "standard output to a file: no log line there (%r)"
              % read_bytes(start.out_path)[:200])
        check("starting ---" in start.log(), "the lines are in the log file")
        check("made it private" not in start.log(),
              "a new folder is made private, not narrowed afterwards")

        # What an earlier version left readable by all is narrowed at the next start.
        os.chmod(data, 0o755)
        os.chmod(os.path.join(data, "models"), 0o755)
        for name in ("settings.json", "vocarra.log"):
            os.chmod(os.path.join(data, name), 0o644)
        with open(os.path.join(data, "history.json"), "w") as f:
            f.write("[]")
        os.chmod(os.path.join(data, "history.json"), 0o644)
        start = Start(exe, work, terminal=True)
        try:
            start.prog.wait_output("starting ---", 30)
            shown = [line.strip() for line in start.prog.output().splitlines()
                     if "starting ---" in line]
            check(shown and shown[-1] in start.log(),
                  "standard output a terminal: the log lines are shown there (%r)" % shown)
            start.prog.wait_output("made it private: 5 files and folders narrowed", 5)
        finally:
            start.stop()
        check(start.log().count("made it private") == 1, "one log line for the narrowing")
        for name in ("", "models"):
            check(mode(os.path.join(data, name)) == 0o700, "%s narrowed to 0700"
                  % (name or "the data folder"))
        for name in ("settings.json", "history.json", "vocarra.log"):
            check(mode(os.path.join(data, name)) == 0o600, "%s narrowed to 0600" % name)
    finally:
        os.umask(old_umask)
        shutil.rmtree(work, ignore_errors=True)


def unreadable_prefix():
    """How to start the program so that a file of OTHER_UID's with mode 0600 cannot be
    read by it: as root, in a user namespace of its own (root is root there only for
    files whose owner is mapped into it); otherwise as is. None when that cannot be."""
    if os.geteuid() != 0:
        return []
    prefix = ["unshare", "--user", "--map-root-user"]
    if not shutil.which("unshare"):
        return None
    probe = subprocess.run(prefix + ["true"], capture_output=True, timeout=30)
    return prefix if probe.returncode == 0 else None


def make_unreadable(path):
    if os.geteuid() == 0:
        os.chown(path, OTHER_UID, OTHER_UID)
        os.chmod(path, 0o600)
    else:
        os.chmod(path, 0)


def test_unreadable_settings(exe, prefix):
    """A settings.json the program cannot read: the agreement is asked for (the defaults
    are in use), accepting it works on in memory, and the file is left as it was."""
    work = fresh_work()
    try:
        data = os.path.join(work, "Vocarra")
        os.makedirs(data, mode=0o700)
        settings = os.path.join(data, "settings.json")
        stored = b'{"hotkey": "f9", "disclaimer_accepted": true, "vocab": ["Mira Voss"]}'
        with open(settings, "wb") as f:
            f.write(stored)
        make_unreadable(settings)
        before = os.lstat(settings)
        start = Start(exe, work, prefix=prefix)
        try:
            window = start.agreement_window()
            start.wait_log("Can't read settings.json (Permission denied) - not saving over it")
            start.agree(window)
            try:
                wait_for(lambda: "Can't read settings.json - not saving over it" in start.log(),
                         10, "the refused save in the log")
            finally:
                print("--- log\n" + start.log()[-1500:], flush=True)
            time.sleep(0.5)
            start.alive()
        finally:
            start.stop()
        after = os.lstat(settings)
        check((after.st_ino, after.st_uid, after.st_mtime_ns) ==
              (before.st_ino, before.st_uid, before.st_mtime_ns),
              "the unreadable settings.json is the same file, unchanged, after the agreement")
        os.chmod(settings, 0o600)
        with open(settings, "rb") as f:
            check(f.read() == stored, "and holds what it held")
        check(not os.path.exists(settings + ".bad") and not os.path.exists(settings + ".tmp"),
              "no copy and no temporary file beside it")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    exe = sys.argv[1]
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        return skip("needs DISPLAY and xdotool (run under scripts/with-rigs.sh)")
    prefix = unreadable_prefix()
    if prefix is None:
        return skip("running as root without user namespaces (unshare): no file can be "
                    "made unreadable to the program")
    only = sys.argv[2:]
    tests = [("table", lambda: test_damaged_files_table(exe)),
             ("private", lambda: test_private_files(exe)),
             ("unreadable", lambda: test_unreadable_settings(exe, prefix))]
    return run_checks(*[t for name, t in tests if not only or name in only])


if __name__ == "__main__":
    sys.exit(main())
