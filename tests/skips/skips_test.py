#!/usr/bin/env python3
"""A test that cannot run here is reported as skipped, and fails when every rig is required.

The three ways a test skips itself (a GoogleTest case, a whole-program test through rig.py,
a shell test through skip.sh) are run with VOCARRA_REQUIRE_ALL unset and set to 1; the
exit status must be the skip status (0 for GoogleTest, whose skips CTest cannot see, and
77 for the scripts) without it and a failure with it.
"""
import os
import subprocess
import sys

probe, root = sys.argv[1:3]
SCRIPT_SKIP = 77

kinds = {
    "GoogleTest case": ([probe], 0),
    "whole-program test": ([sys.executable, "-c",
                            "import sys, rig; sys.exit(rig.skip('no rig in this probe'))"], SCRIPT_SKIP),
    "shell test": (["sh", "-c", '. "$0"; skip "no tool in this probe"; exit 0',
                    os.path.join(root, "tests", "support", "skip.sh")], SCRIPT_SKIP),
}

failures = []
for kind, (command, skipped_status) in kinds.items():
    for required in ("", "1"):
        env = dict(os.environ, PYTHONPATH=os.path.join(root, "tests", "e2e"),
                   VOCARRA_REQUIRE_ALL=required)
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)
        said = run.stdout + run.stderr
        if required:
            if run.returncode in (0, SCRIPT_SKIP):
                failures.append(f"{kind}: a skip passed as {run.returncode} with every rig required")
            if "VOCARRA_REQUIRE_ALL=1" not in said:
                failures.append(f"{kind}: the failure does not say why: {said!r}")
        else:
            if run.returncode != skipped_status:
                failures.append(f"{kind}: exit {run.returncode} for a skip, not {skipped_status}")
            if "skip" not in said.lower():
                failures.append(f"{kind}: the skip was silent: {said!r}")

for f in failures:
    print("FAIL:", f)
print("skips:", "ok" if not failures else f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
