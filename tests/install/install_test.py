#!/usr/bin/env python3
"""cmake --install into a fresh prefix: the standard layout with the launcher, the icon
and the AppStream metadata (desktop-file-validate and appstreamcli pass), and the
installed program, from that prefix made read-only, finds its icons there and starts to
its agreement window without writing into the prefix.

    install_test.py CMAKE BUILD_DIR

The start needs the X display of scripts/with-rigs.sh (77, skipped, without it).
"""

import os
import shutil
import subprocess
import sys
import tempfile

from installed import check_layout, make_read_only, make_writable, snapshot, \
    start_until_agreement
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from rig import check, run_checks, skip  # noqa: E402


def test_install(cmake, build):
    prefix = tempfile.mkdtemp(prefix="vocarra-prefix-")
    try:
        r = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        check(r.returncode == 0, "cmake --install succeeds (%s)" % r.stderr[-2000:])
        check_layout(prefix)
        r = subprocess.run([os.path.join(prefix, "bin", "vocarra"), "--version"],
                           capture_output=True, text=True, timeout=20)
        check(r.returncode == 0 and r.stdout.startswith("Vocarra "),
              "the installed program answers --version (%r)" % r.stdout)
        make_read_only(prefix)
        before = snapshot(prefix)
        start_until_agreement(os.path.join(prefix, "bin", "vocarra"))
        check(snapshot(prefix) == before, "nothing in the prefix changed")
    finally:
        make_writable(prefix)
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    missing = [t for t in ("xdotool", "xprop", "desktop-file-validate", "appstreamcli")
               if not shutil.which(t)]
    if not os.environ.get("DISPLAY") or missing:
        return skip("needs DISPLAY (scripts/with-rigs.sh) and %s" % (missing or "its tools"))
    return run_checks(lambda: test_install(sys.argv[1], sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
