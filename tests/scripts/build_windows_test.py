#!/usr/bin/env python3
"""The checks of scripts/build-windows.sh that decide what is built and from what:

- a Debian source is taken only when its .dsc has the pinned SHA-256 and every file it
  lists has the SHA-256 the .dsc gives;
- the private deb-src list holds twins of this release's Debian entries only;
- a relocated pkg-config file finds its libraries from wherever its folder is moved, with
  the private libraries of a static library among the ordinary ones;
- `status` names the dependencies the cache lacks, a damaged entry among them;
- the long builds take 2 jobs unless JOBS says otherwise;
- the engines' key follows every option cmake/engine-options.cmake gives them, and
  cannot be made when the file gains one the key does not cover.

    build_windows_test.py scripts/build-windows.sh
"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(sys.argv[1])
failures = []


def bash(env, code):
    """Runs `code` with the script's functions defined."""
    return subprocess.run(["bash", "-c", '. "$1" && ' + code, "bash", str(SCRIPT)], env=env,
                          capture_output=True, text=True, timeout=60)


def expect(cond, what):
    print(("ok: " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def write_source(folder, name, version, files):
    """A .dsc listing `files` (name -> bytes) and the files; returns the .dsc's hash."""
    folder.mkdir(parents=True, exist_ok=True)
    lines = ["Format: 3.0 (quilt)", "Source: " + name, "Version: " + version,
             "Checksums-Sha256:"]
    lines += [" %s %d %s" % (sha(data), len(data), f) for f, data in files.items()]
    lines += ["Files:"] + [" 0 %d %s" % (len(d), f) for f, d in files.items()]
    dsc = ("\n".join(lines) + "\n").encode()
    (folder / ("%s_%s.dsc" % (name, version))).write_bytes(dsc)
    for f, data in files.items():
        (folder / f).write_bytes(data)
    return sha(dsc)


def test_dsc_checks(env, tmp):
    version = bash(env, "source_field pcre2 1").stdout.strip()
    files = {"pcre2_x.orig.tar.gz": b"upstream" * 100, "pcre2_x.diff.gz": b"debian"}
    cases = {
        "whole": (lambda d: None, True),
        "a listed file changed": (lambda d: (d / "pcre2_x.diff.gz").write_bytes(b"Debian"),
                                  False),
        "a listed file missing": (lambda d: (d / "pcre2_x.orig.tar.gz").unlink(), False),
        "the .dsc is not the pinned one": (None, False),
    }
    for what, (damage, ok) in cases.items():
        folder = tmp / "dsc" / what.replace(" ", "-")
        got_hash = write_source(folder, "pcre2", version, files)
        pin = got_hash if damage is not None else "0" * 64
        if damage is not None:
            damage(folder)
        # The pin of the real script is replaced by the hash of the test's own .dsc.
        r = bash(env, 'SOURCES=("pcre2 %s %s"); dsc_ok "%s" pcre2' % (version, pin, folder))
        expect((r.returncode == 0) == ok, "dsc_ok, %s: %s" % (what, "taken" if ok else
                                                               "refused"))


def test_deb_src_entries(env, tmp):
    etc = tmp / "etc"
    (etc / "sources.list.d").mkdir(parents=True)
    (etc / "sources.list").write_text(
        "deb http://mirror.example/debian bookworm main\n"
        "deb [signed-by=/k.gpg] http://mirror.example/debian bookworm-updates main\n"
        "deb http://other.example/apt cloud-sdk-bookworm main\n"
        "deb-src http://mirror.example/debian bookworm main\n")
    (etc / "sources.list.d" / "debian.sources").write_text(
        "Types: deb\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\n"
        "Components: main\n\n"
        "Types: deb\nURIs: http://third.example/node\nSuites: nodistro\nComponents: main\n")
    out = tmp / "apt"
    r = bash(env, 'deb_src_entries "%s" "%s" bookworm' % (etc, out))
    expect(r.returncode == 0, "deb_src_entries finds this release's entries")
    one_line = (out / "sources.list").read_text().splitlines()
    expect(one_line == ["deb-src http://mirror.example/debian bookworm main",
                        "deb-src [signed-by=/k.gpg] http://mirror.example/debian "
                        "bookworm-updates main"],
           "one-line entries: the release's suites as deb-src, no other suite (%s)"
           % one_line)
    stanzas = (out / "parts" / "debian.sources").read_text()
    expect("Types: deb-src" in stanzas and "mirror.example" in stanzas and
           "third.example" not in stanzas and "Types: deb\n" not in stanzas,
           "deb822 stanzas: the release's as deb-src, another suite's left out (%r)"
           % stanzas)

    (etc / "sources.list").write_text("deb http://other.example/apt nodistro main\n")
    (etc / "sources.list.d" / "debian.sources").unlink()
    r = bash(env, 'deb_src_entries "%s" "%s" bookworm' % (etc, tmp / "apt2"))
    expect(r.returncode != 0, "no entry of this release: deb_src_entries says so")


def test_relocate_pc(env, tmp):
    if not shutil.which("pkg-config"):
        expect(False, "pkg-config is installed")
        return
    built = tmp / "built"
    (built / "lib" / "pkgconfig").mkdir(parents=True)
    pc = built / "lib" / "pkgconfig" / "portaudio-2.0.pc"
    pc.write_text("prefix=%s\nexec_prefix=${prefix}\nlibdir=%s/lib\nincludedir=%s/include\n\n"
                  "Name: PortAudio\nDescription: x\nVersion: 19\n"
                  "Libs: -L${libdir} -lportaudio\nLibs.private: -lwinmm -lole32\n"
                  "Cflags: -I${includedir}\n" % (built, built, built))
    r = bash(env, 'relocate_pc "%s"' % pc)
    expect(r.returncode == 0, "relocate_pc runs")
    moved = tmp / "moved"
    shutil.move(str(built), str(moved))
    pc_env = dict(env, PKG_CONFIG_LIBDIR=str(moved / "lib" / "pkgconfig"), PKG_CONFIG_PATH="")
    libs = subprocess.run(["pkg-config", "--libs", "--cflags", "portaudio-2.0"], env=pc_env,
                          capture_output=True, text=True, timeout=30).stdout.split()
    dirs = [os.path.normpath(a[2:]) for a in libs if a.startswith(("-L", "-I"))]
    expect(dirs == [str(moved / "include"), str(moved / "lib")],
           "the moved file names the folder it is in now (%s)" % libs)
    expect("-lwinmm" in libs and "-lole32" in libs,
           "the private libraries are among the ordinary ones (%s)" % libs)


def test_status(env, tmp):
    if not shutil.which("x86_64-w64-mingw32-g++-posix"):
        expect(False, "the mingw-w64 cross compiler is installed")
        return
    r = bash(env, "status_report")
    expect(r.returncode == 1 and "no built qt pcre2 portaudio curl engines" in r.stdout,
           "an empty cache: status names every dependency (%r)" % r.stdout)
    deps = tmp / "cache" / "windows" / "deps"
    for name in ("qt", "pcre2", "portaudio", "curl", "engines"):
        key = bash(env, "%s_key" % name).stdout.strip()
        entry = deps / ("%s-%s" % (name, key))
        (entry / "lib").mkdir(parents=True)
        (entry / "lib" / ("lib%s.a" % name)).write_bytes(b"built " + name.encode())
        bash(env, 'engine_cache_seal "%s"' % entry)
    r = bash(env, "status_report")
    expect(r.returncode == 0, "every entry whole: status says so (%r)" % r.stdout)
    (deps / ("curl-" + bash(env, "curl_key").stdout.strip()) / "lib" / "libcurl.a").write_bytes(
        b"damaged")
    r = bash(env, "status_report")
    expect(r.returncode == 1 and "no built curl " in r.stdout,
           "a damaged entry counts as missing (%r)" % r.stdout)


def test_jobs(env, tmp):
    quiet = {k: v for k, v in env.items() if k != "JOBS"}
    r = bash(quiet, 'printf "%s" "$JOBS"')
    expect(r.stdout == "2", "JOBS unset: the builds take 2 jobs (%r)" % r.stdout)
    r = bash(dict(quiet, JOBS="5"), 'printf "%s" "$JOBS"')
    expect(r.stdout == "5", "JOBS=5 is kept (%r)" % r.stdout)


def test_engines_key(env, tmp):
    options = SCRIPT.parent.parent / "cmake" / "engine-options.cmake"
    text = options.read_text()
    base = bash(env, "engines_key")
    expect(base.returncode == 0 and len(base.stdout.strip()) == 32, "the engines have a key")
    changed = tmp / "changed-options.cmake"
    changed.write_text(text.replace("-mno-amx-bf16", "-mno-amx-bf16 -O1"))
    r = bash(env, 'ENGINE_OPTIONS="%s"; engines_key' % changed)
    expect(r.returncode == 0 and r.stdout.strip() not in ("", base.stdout.strip()),
           "another compiler flag: another key (%r)" % r.stdout)
    added = tmp / "added-options.cmake"
    added.write_text(text + 'set(GGML_VULKAN ON CACHE BOOL "")\n')
    r = bash(env, 'ENGINE_OPTIONS="%s"; engines_key' % added)
    expect(r.returncode != 0 and not r.stdout.strip() and "GGML_VULKAN" in r.stderr,
           "an option the key does not cover: no key (%r, %r)" % (r.stdout, r.stderr[-200:]))


def main():
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        env = dict(os.environ, VOCARRA_CACHE=str(tmp / "cache"))
        for test in (test_dsc_checks, test_deb_src_entries, test_relocate_pc, test_status,
                     test_jobs, test_engines_key):
            test(env, tmp)
    print("%d failed" % len(failures) if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
