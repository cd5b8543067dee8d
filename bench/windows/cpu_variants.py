#!/usr/bin/env python3
"""What each of ggml's CPU variants is worth on this CPU: the Windows programs under Wine,
with one variant beside them at a time.

    cpu_variants.py PACKAGE_DIR VARIANT_DLL_DIR SPEECH_MODEL LLM_MODEL [VARIANT...]

PACKAGE_DIR is an unpacked Windows folder (build/windows/Vocarra); VARIANT_DLL_DIR holds
ggml-cpu-*.dll files of the same engine build (an engines entry's bin/); the models are
the generated real-size ones of the dev build (build/dev/test-models/ggml-base-q8_0.bin,
and the Q4_K_M cleanup model). For each variant this CPU can run (ggml refuses the others),
a copy of the folder with that variant alone times, median of --runs:
  - vocarra-cli.exe transcribe of 10 s of speech with the speech model, 2 threads;
  - vocarra-cli.exe clean --mode best of one sentence with the cleanup model, 2 threads.
Each line gives the seconds and the ratio to the best variant of the run. Wine's start is
in every figure (the same for all). A variant the CPU cannot run leaves ggml without a CPU
backend: it is said as refused, not timed. Needs espeak-ng and wine.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SPEECH = ("Please send the quarterly report to the finance team by Friday, and remind "
          "everyone that the meeting moves to the large room on the second floor.")
TEXT = "um so I think we should uh move the meeting to thursday because friday is a holiday"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def timed(env, args, timeout):
    start = time.monotonic()
    r = subprocess.run(["wine"] + args, env=env, capture_output=True, timeout=timeout)
    return time.monotonic() - start, r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("package")
    ap.add_argument("variants_dir")
    ap.add_argument("speech_model")
    ap.add_argument("llm_model")
    ap.add_argument("variants", nargs="*")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=int, default=600)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="vocarra-variants-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", HF_ENDPOINT="http://127.0.0.1:9",
               VOCARRA_TEST_UNPINNED="1")
    try:
        subprocess.run(["wine", "wineboot", "--init"], env=env, capture_output=True,
                       timeout=240, check=True)
        wav = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-w", wav, SPEECH], check=True, timeout=60)
        names = a.variants or sorted(f[len("ggml-cpu-"):-4] for f in os.listdir(a.variants_dir)
                                     if f.startswith("ggml-cpu-") and f.endswith(".dll"))
        results = {}
        for v in names:
            folder = os.path.join(work, v)
            shutil.copytree(a.package, folder)
            for f in os.listdir(folder):
                if f.startswith("ggml-cpu-"):
                    os.remove(os.path.join(folder, f))
            shutil.copy(os.path.join(a.variants_dir, "ggml-cpu-%s.dll" % v), folder)
            cli = os.path.join(folder, "vocarra-cli.exe")
            speech, clean = [], []
            for _ in range(a.runs):
                t, r = timed(env, [cli, "transcribe", windows_path(wav), "--model",
                                   windows_path(a.speech_model), "--threads", "2"], a.timeout)
                if r.returncode != 0 or not r.stdout.strip():
                    print("%-14s refused or failed (status %s): %s" % (
                        v, r.returncode, r.stderr.decode("utf-8", "replace")[-300:]),
                        flush=True)
                    break
                speech.append(t)
                t, r = timed(env, [cli, "clean", "--mode", "best", "--model",
                                   windows_path(a.llm_model), "--threads", "2", TEXT],
                             a.timeout)
                if r.returncode != 0:
                    print("%-14s clean failed (status %s): %s" % (
                        v, r.returncode, r.stderr.decode("utf-8", "replace")[-300:]),
                        flush=True)
                    break
                clean.append(t)
            if speech and clean:
                results[v] = (statistics.median(speech), statistics.median(clean))
                print("%-14s transcribe %6.2f s   clean %6.2f s" % ((v,) + results[v]),
                      flush=True)
        if not results:
            return 1
        best_s = min(s for s, _ in results.values())
        best_c = min(c for _, c in results.values())
        print("\nvariant        transcribe (x best)   clean (x best)   [runs: %d]" % a.runs)
        for v, (s, c) in results.items():
            print("%-14s %6.2f s (%4.2f)     %6.2f s (%4.2f)" % (v, s, s / best_s, c, c / best_c))
        return 0
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
