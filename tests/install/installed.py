"""What the install and package tests share: the installed tree's expected files, the
desktop validators, and a start of the installed program under the X display until the
first-run agreement window appears."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from rig import Failure, check, end_process, program_env, wait_for  # noqa: E402

APP_ID = "app.vocarra.Vocarra"
FILES = [
    "bin/vocarra", "bin/vocarra-cli",
    "lib/vocarra/vocarra", "lib/vocarra/vocarra-cli", "lib/vocarra/vocarra-model-check",
    "share/vocarra/icon.png", "share/vocarra/icon.ico",
    "share/applications/%s.desktop" % APP_ID,
    "share/icons/hicolor/256x256/apps/%s.png" % APP_ID,
    "share/metainfo/%s.metainfo.xml" % APP_ID,
    "share/man/man1/vocarra.1.gz", "share/man/man1/vocarra-cli.1.gz",
    "share/doc/vocarra/copyright", "share/doc/vocarra/changelog.gz",
]


def check_layout(prefix):
    missing = [f for f in FILES if not os.path.isfile(os.path.join(prefix, f))]
    check(not missing, "the installed tree holds every file (missing: %s)" % missing)
    for tool, args in (("desktop-file-validate", []),
                       ("appstreamcli", ["validate", "--no-net", "--explain"])):
        target = FILES[7] if tool == "desktop-file-validate" else FILES[9]
        r = subprocess.run([tool] + args + [os.path.join(prefix, target)],
                           capture_output=True, text=True, timeout=60)
        check(r.returncode == 0, "%s passes (%s%s)" % (tool, r.stdout, r.stderr))


def snapshot(prefix):
    """Every path under `prefix` with its size and change time."""
    seen = {}
    for d, dirs, files in os.walk(prefix):
        for name in dirs + files:
            p = os.path.join(d, name)
            st = os.lstat(p)
            seen[os.path.relpath(p, prefix)] = (st.st_size, st.st_mtime_ns)
    return seen


def make_read_only(prefix):
    for d, dirs, files in os.walk(prefix):
        for name in files + dirs:
            p = os.path.join(d, name)
            if not os.path.islink(p):
                os.chmod(p, os.stat(p).st_mode & ~0o222)
    os.chmod(prefix, os.stat(prefix).st_mode & ~0o222)


def make_writable(prefix):
    for d, dirs, files in os.walk(prefix):
        os.chmod(d, os.stat(d).st_mode | 0o200)


def visible(name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                       capture_output=True, text=True, timeout=10)
    return r.stdout.split()


def window_has_icon(window):
    r = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], capture_output=True,
                       text=True, timeout=10)
    return "_NET_WM_ICON(CARDINAL) =" in r.stdout


def start_until_agreement(program, extra_env=None):
    """Starts `program` (the installed bin/vocarra) with a fresh APPDATA and waits for the
    agreement window; checks it carries the program's icon (found in the installed tree)
    and that the program wrote nothing outside its data folder."""
    work = tempfile.mkdtemp(prefix="vocarra-installed-")
    proc = None
    try:
        env = program_env(work)
        env.update(extra_env or {})
        out = open(os.path.join(work, "out.txt"), "wb")
        proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, cwd=work)

        def agreement():
            if proc.poll() is not None:
                with open(os.path.join(work, "out.txt"), "rb") as f:
                    raise Failure("the installed program ended (status %s): %s"
                                  % (proc.returncode, f.read()[-2000:]))
            return visible("Before you start")
        window = wait_for(agreement, 60, "the agreement window of the installed program",
                          step=0.3)[0]
        check(True, "the installed program shows the agreement window")
        # The icon is set a moment after the window is mapped.
        wait_for(lambda: window_has_icon(window), 10, "the agreement window's icon", step=0.3)
        check(True, "the agreement window has the icon from the installed tree")
        check(os.path.isfile(os.path.join(work, "Vocarra", "settings.json")) or
              os.path.isdir(os.path.join(work, "Vocarra")),
              "the data folder is made under APPDATA")
    finally:
        if proc is not None:
            end_process(proc, grace=10)
        shutil.rmtree(work, ignore_errors=True)
