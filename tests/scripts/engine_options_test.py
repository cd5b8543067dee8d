#!/usr/bin/env python3
"""The engines' build options (cmake/engine-options.cmake, an initial cache): every kind
of build leaves ggml's AMX kernels out and builds the libraries only; each kind gets its
own linking; an unknown kind is refused.

    engine_options_test.py cmake/engine-options.cmake
"""
import pathlib
import subprocess
import sys
import tempfile

OPTIONS = pathlib.Path(sys.argv[1]).resolve()
NAMES = ["CMAKE_C_FLAGS", "CMAKE_CXX_FLAGS", "GGML_NATIVE", "BUILD_SHARED_LIBS",
         "GGML_BACKEND_DL", "GGML_CPU_ALL_VARIANTS", "GGML_OPENMP", "LLAMA_CURL",
         "LLAMA_BUILD_TESTS", "CMAKE_SHARED_LIBRARY_PREFIX", "CMAKE_PROJECT_ggml_INCLUDE",
         "VOCARRA_GGML_CPU_VARIANTS"]
failures = []


def expect(cond, what):
    print(("ok: " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def options(kind, folder):
    script = folder / "print.cmake"
    script.write_text('include("%s")\n' % OPTIONS.as_posix() +
                      "".join('message(NOTICE "%s=${%s}")\n' % (n, n) for n in NAMES))
    r = subprocess.run(["cmake", "-DVOCARRA_ENGINES_FOR=" + kind, "-P", str(script)],
                       capture_output=True, text=True, timeout=60)
    values = dict(line.split("=", 1) for line in r.stderr.splitlines() if "=" in line)
    return r.returncode, values, r.stderr


def main():
    with tempfile.TemporaryDirectory() as t:
        folder = pathlib.Path(t)
        shared = {"native": "OFF", "dispatch": "ON", "windows": "ON"}
        for kind in ("native", "dispatch", "windows"):
            code, v, _ = options(kind, folder)
            expect(code == 0, "%s: the options load" % kind)
            for flags in ("CMAKE_C_FLAGS", "CMAKE_CXX_FLAGS"):
                got = v.get(flags, "").split()
                expect(all(f in got for f in ("-mno-amx-tile", "-mno-amx-int8", "-mno-amx-bf16")),
                       "%s: %s leaves AMX out (%s)" % (kind, flags, got))
            hook = "ggml-cpu-variants.cmake" if kind == "windows" else "ggml-without-amx.cmake"
            expect(v.get("CMAKE_PROJECT_ggml_INCLUDE", "").endswith(hook),
                   "%s: the AMX variant is built without AMX, or not at all (%s)" % (kind, hook))
            expect(v.get("GGML_OPENMP") == "OFF" and v.get("LLAMA_CURL") == "OFF" and
                   v.get("LLAMA_BUILD_TESTS") == "OFF", "%s: the libraries only" % kind)
            expect(v.get("BUILD_SHARED_LIBS") == shared[kind],
                   "%s: shared libraries %s (%s)" % (kind, shared[kind], v.get("BUILD_SHARED_LIBS")))
            variants = "OFF" if kind == "native" else "ON"
            expect(v.get("GGML_BACKEND_DL") in ((variants,) if variants == "ON" else ("", "OFF")) and
                   v.get("GGML_NATIVE") == ("ON" if kind == "native" else "OFF"),
                   "%s: CPU variants %s" % (kind, variants))
        _, v, _ = options("windows", folder)
        expect(v.get("CMAKE_SHARED_LIBRARY_PREFIX") == "" and
               "-D_WIN32_WINNT=0x0601" in v.get("CMAKE_C_FLAGS", ""),
               "windows: DLLs without the lib prefix, at Windows 7's API level")
        listed = v.get("VOCARRA_GGML_CPU_VARIANTS", "").split(";")
        expect("x64" in listed and "haswell" in listed and "sapphirerapids" not in listed,
               "windows: the CPU variants built include the baseline and AVX2, not AMX (%s)"
               % listed)
        code, _, err = options("nativ", folder)
        expect(code != 0 and "native, dispatch or windows" in err, "an unknown kind is refused")
    print("%d failed" % len(failures) if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
