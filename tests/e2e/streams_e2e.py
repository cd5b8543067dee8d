#!/usr/bin/env python3
"""Standard streams nobody reads or that are closed at start must not end the programs
or leak what is written to them into files and sockets opened later.

    streams_e2e.py cli VOCARRA_CLI
    streams_e2e.py gui VOCARRA

"cli" needs nothing else. "gui" runs the program on the rigs (scripts/with-rigs.sh) with a
temporary data folder and exits 77 (skipped) without them.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from rig import (skip, Failure, check, program_env, read_text, missing_rigs, run_checks, wait_for,
                 write_settings)

REQUESTS = b'{"fn":"fast_cleanup","text":"um hello there"}\n' * 200


def closed_pipe():
    """The write end of a pipe whose read end is already closed, as `| head -0` leaves."""
    r, w = os.pipe()
    os.close(r)
    return w


def describe(status):
    if status is not None and status < 0:
        return "killed by %s" % signal.Signals(-status).name
    return "status %s" % status


def test_cli(cli):
    w = closed_pipe()
    try:
        proc = subprocess.run([cli, "text"], input=REQUESTS, stdout=w, stderr=subprocess.PIPE,
                              timeout=60)
    finally:
        os.close(w)
    check(proc.returncode == 0,
          "vocarra-cli text with a closed pipe as output ends normally (%s)"
          % describe(proc.returncode))


class Run:
    """One start of the program with its own data folder."""

    def __init__(self, exe, **popen):
        self.work = tempfile.mkdtemp(prefix="vocarra-streams-")
        self.data = os.path.join(self.work, "Vocarra")
        os.makedirs(os.path.join(self.data, "models"))
        write_settings(self.data, "fast")
        self.log_path = os.path.join(self.data, "vocarra.log")
        self.err = open(os.path.join(self.work, "stderr.txt"), "wb")
        self.proc = subprocess.Popen([exe], env=program_env(self.work), stdin=subprocess.DEVNULL,
                                     stderr=self.err, **popen)

    def log(self):
        return read_text(self.log_path)

    def wait_log(self, text, what):
        def seen():
            if text in self.log():
                return True
            if self.proc.poll() is not None:
                raise Failure("%s: the program ended (%s) before %r was in its log"
                              % (what, describe(self.proc.returncode), text))
            return False
        wait_for(seen, 60, "%s: %r in the log" % (what, text))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.err.close()
        shutil.rmtree(self.work, ignore_errors=True)


def test_gui_closed_pipe(exe):
    w = closed_pipe()
    run = Run(exe, stdout=w)
    os.close(w)
    try:
        # The start line is the first one written; the failed model load (no hub here)
        # comes later, after many more.
        run.wait_log("starting ---", "closed pipe")
        run.wait_log("Whisper failed:", "closed pipe")
        check(run.proc.poll() is None, "closed pipe: the program runs on and keeps its log")
    finally:
        run.stop()


def test_gui_closed_stdout(exe):
    run = Run(exe, stdout=subprocess.DEVNULL, preexec_fn=lambda: os.close(1))
    try:
        run.wait_log("Whisper failed:", "closed output")
        # Whatever the program opened since (its X connection, files) took a number of
        # its own; descriptor 1 is the null device.
        target = os.readlink("/proc/%d/fd/1" % run.proc.pid)
        check(target == "/dev/null", "closed output: descriptor 1 is %s" % target)
        check(run.proc.poll() is None, "closed output: the program runs on")
    finally:
        run.stop()


def main():
    kind, exe = sys.argv[1:3]
    if kind == "cli":
        return run_checks(lambda: test_cli(exe))
    why = missing_rigs()
    if why:
        return skip(why)
    return run_checks(lambda: test_gui_closed_pipe(exe), lambda: test_gui_closed_stdout(exe))


if __name__ == "__main__":
    sys.exit(main())
