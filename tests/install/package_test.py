#!/usr/bin/env python3
"""The Debian package: scripts/package.sh builds it; it declares the libraries its
programs link, unpacks (dpkg -x) into a scratch root with the installed layout, holds
ggml's loadable CPU variants (none of them the AMX one), loads a speech model through
them, and its program starts from the scratch root, made read-only, to the agreement
window.

    package_test.py PACKAGE_SH OUT_DIR [SPEECH_MODEL]

The start needs the X display of scripts/with-rigs.sh (77, skipped, without it).
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

from installed import check_layout, make_read_only, make_writable, snapshot, \
    start_until_agreement
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from rig import Failure, check, run_checks, skip  # noqa: E402


def build_package(script, out):
    try:
        r = subprocess.run([script, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=3300)
    except subprocess.TimeoutExpired:
        raise Failure("scripts/package.sh did not end within 55 minutes")
    sys.stdout.write(r.stderr[-6000:])
    check(r.returncode == 0, "scripts/package.sh succeeds")
    deb = r.stdout.strip().splitlines()[-1]
    check(deb.endswith(".deb") and os.path.isfile(deb), "it names the package it built (%s)" % deb)
    return deb


def test_package(script, out, model):
    deb = build_package(script, out)
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                             text=True, timeout=30).stdout
    for lib in ("libqt6widgets6", "libportaudio2", "libcurl4", "libpcre2-8-0", "libc6"):
        check(lib in depends, "the package depends on %s (%s)" % (lib, depends.strip()))
    root = tempfile.mkdtemp(prefix="vocarra-deb-")
    try:
        subprocess.run(["dpkg", "-x", deb, root], check=True, timeout=120)
        prefix = os.path.join(root, "usr")
        check_layout(prefix)
        variants = [os.path.basename(p) for p in
                    glob.glob(os.path.join(prefix, "lib", "vocarra", "libggml-cpu-*.so"))]
        check(len(variants) >= 2, "ggml's CPU variants are installed (%s)" % variants)
        check(not [v for v in variants if "sapphirerapids" in v],
              "none of them is the AMX variant (%s)" % variants)
        make_read_only(root)
        before = snapshot(root)
        if model:
            r = subprocess.run([os.path.join(prefix, "lib", "vocarra", "vocarra-model-check"),
                                "speech", model], capture_output=True, text=True, timeout=120)
            check(r.returncode == 0, "the installed model checker loads a speech model on "
                  "the CPU variant ggml picks (status %s: %s)" % (r.returncode, r.stderr[-500:]))
        start_until_agreement(os.path.join(prefix, "bin", "vocarra"))
        check(snapshot(root) == before, "nothing in the scratch root changed")
    finally:
        make_writable(root)
        shutil.rmtree(root, ignore_errors=True)


def main():
    missing = [t for t in ("xdotool", "xprop", "dpkg-deb", "dpkg-shlibdeps",
                           "desktop-file-validate", "appstreamcli") if not shutil.which(t)]
    if not os.environ.get("DISPLAY") or missing:
        return skip("needs DISPLAY (scripts/with-rigs.sh) and %s" % (missing or "its tools"))
    model = sys.argv[3] if len(sys.argv) > 3 else None
    return run_checks(lambda: test_package(sys.argv[1], sys.argv[2], model))


if __name__ == "__main__":
    sys.exit(main())
