#!/usr/bin/env python3
"""The engine cache keeps whole entries and drops damaged ones.

Runs scripts/engine-cache.sh against a cache in a temporary folder: an entry is sealed,
then damaged in each way an interrupted build, a full disk or a stray edit leaves it, and
each damaged entry must be refused and removed, so the bootstrap builds the engines again.
Then the protocol both build scripts store entries with (`entry`): a missing entry is
built and stored whole, a whole one is taken without a build, a damaged one is built
again, and a failed build stores nothing.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(sys.argv[1])


def cache(env, *args):
    return subprocess.run(["bash", str(SCRIPT), *args], env=env, capture_output=True,
                          text=True, timeout=30)


def make_entry(root, key):
    entry = root / "engines" / key
    (entry / "lib").mkdir(parents=True)
    (entry / "lib" / "libggml.a").write_bytes(b"\x7fELF" + bytes(range(256)) * 64)
    (entry / "engine-flags.txt").write_text("-mno-amx-tile -mno-amx-int8 -mno-amx-bf16\n")
    (entry / "KEY").write_text(key + "\n")
    return entry


def truncate(entry):
    lib = entry / "lib" / "libggml.a"
    lib.write_bytes(lib.read_bytes()[:100])


def flip_a_byte(entry):
    lib = entry / "lib" / "libggml.a"
    data = bytearray(lib.read_bytes())
    data[500] ^= 1
    lib.write_bytes(bytes(data))


DAMAGE = {
    "no manifest (the build stopped before sealing)": lambda e: (e / "MANIFEST").unlink(),
    "empty manifest": lambda e: (e / "MANIFEST").write_text(""),
    "a truncated library": truncate,
    "one byte changed": flip_a_byte,
    "a file missing": lambda e: (e / "engine-flags.txt").unlink(),
    "a file added": lambda e: (e / "lib" / "stray.a").write_bytes(b"x"),
}


# Installs one library into the folder given last and counts its runs in the file given
# first; fails instead when the third argument is "fail".
BUILDER = ["bash", "-c", 'echo run >>"$1"; [ "$2" != fail ] || exit 3; '
           'mkdir -p "${@: -1}/lib"; echo built >"${@: -1}/lib/libggml.a"', "builder"]


def check_entry_protocol(root, env):
    failures = []
    runs = root / "runs"
    entry = root / "engines" / "k1"
    (root / "engines").mkdir(exist_ok=True)

    def store(*extra):
        return cache(env, "entry", str(entry), "k1", *BUILDER, str(runs), *extra)

    def run_count():
        return len(runs.read_text().splitlines()) if runs.exists() else 0

    r = store("ok")
    if r.returncode != 0 or r.stdout.strip() != str(entry):
        failures.append(f"entry: a missing entry was not built and named ({r.stdout!r}, {r.stderr!r})")
    if cache(env, "verify", str(entry)).returncode != 0:
        failures.append("entry: the stored entry is not whole")
    if (entry / "KEY").read_text() != "k1\n" or not (entry / "BUILD-SECONDS").is_file():
        failures.append("entry: the stored entry lacks its KEY or BUILD-SECONDS")
    store("ok")
    if run_count() != 1:
        failures.append(f"entry: a whole entry was built again ({run_count()} builds)")
    (entry / "lib" / "libggml.a").write_text("damaged\n")
    r = store("ok")
    if run_count() != 2 or cache(env, "verify", str(entry)).returncode != 0 or "damaged" not in r.stderr:
        failures.append(f"entry: a damaged entry was not built again ({run_count()} builds, {r.stderr!r})")
    other = root / "engines" / "k2"
    r = cache(env, "entry", str(other), "k2", *BUILDER, str(runs), "fail")
    if r.returncode == 0 or other.exists() or list((root / "engines").glob("k2.tmp*")):
        failures.append(f"entry: a failed build stored something (status {r.returncode})")
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        env = dict(os.environ, VOCARRA_CACHE=str(root))

        entry = make_entry(root, "whole")
        if cache(env, "seal", str(entry)).returncode != 0:
            failures.append("sealing a whole entry failed")
        if cache(env, "verify", str(entry)).returncode != 0:
            failures.append("a freshly sealed entry does not verify")
        found = cache(env, "lookup", "whole")
        if found.stdout.strip() != str(entry):
            failures.append(f"lookup of a whole entry gave {found.stdout!r} ({found.stderr})")
        if cache(env, "lookup", "absent").stdout.strip():
            failures.append("lookup of a key with no entry found one")

        for i, (what, damage) in enumerate(DAMAGE.items()):
            key = f"damaged{i}"
            entry = make_entry(root, key)
            cache(env, "seal", str(entry))
            damage(entry)
            if cache(env, "verify", str(entry)).returncode == 0:
                failures.append(f"{what}: the entry still verifies")
            found = cache(env, "lookup", key)
            if found.stdout.strip():
                failures.append(f"{what}: lookup still offers {found.stdout.strip()}")
            if entry.exists():
                failures.append(f"{what}: the damaged entry was left in the cache")
            if "damaged" not in found.stderr:
                failures.append(f"{what}: nothing was said about the damage ({found.stderr!r})")

        failures += check_entry_protocol(root, env)

    for f in failures:
        print("FAIL:", f)
    print("engine cache:", "ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
