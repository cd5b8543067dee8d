#!/usr/bin/env python3
"""`vocarra --version` and `vocarra --help` print one line each and end with status 0
without a display, a window or a data folder; an unknown argument changes nothing.

    command_line_e2e.py VOCARRA
"""

import os
import shutil
import subprocess
import sys
import tempfile

from rig import check, run_checks


def test_answers(exe):
    work = tempfile.mkdtemp(prefix="vocarra-args-")
    try:
        env = dict(os.environ)
        env["APPDATA"] = work
        # No display: a program that went on to open a window would fail here.
        for k in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(k, None)
        env["QT_QPA_PLATFORM"] = "xcb"
        for args, starts in ((["--version"], "Vocarra "),
                             (["--help"], "Usage: vocarra"),
                             (["--unknown", "--version"], "Vocarra ")):
            r = subprocess.run([exe] + args, env=env, capture_output=True, timeout=20)
            out = r.stdout.decode("utf-8", "replace")
            check(r.returncode == 0, "%s ends with status 0 (status %s, %r)"
                  % (args, r.returncode, r.stderr[-300:]))
            check(out.endswith("\n") and out.count("\n") == 1 and out.startswith(starts),
                  "%s prints one line starting %r (%r)" % (args, starts, out))
        check(os.listdir(work) == [], "no data folder is made (%s)" % os.listdir(work))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_checks(lambda: test_answers(sys.argv[1])))
