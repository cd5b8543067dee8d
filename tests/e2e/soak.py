#!/usr/bin/env python3
"""A long run of the real program: many short dictations in a row with random gaps, some
started while the previous one is still finishing. Checks that the program stays up,
that every dictation is recorded in history.json exactly once and typed in the same
order, and prints the resident memory as it goes. Run by hand (about 15 minutes):

    scripts/with-rigs.sh python3 tests/e2e/soak.py build/dev/app/vocarra \
        build/dev/tests/platform/vocarra_key_window build/dev/test-models/ggml-test-f16.bin \
        [--count 200] [--seed 1]

With the small test model a dictation takes about four seconds; a quarter of the taps
come 0.85 s after the previous stop, while that dictation is still being typed.
"""

import argparse
import os
import random
import shutil
import sys
import tempfile
import time

from rig import (skip, CLIPBOARD_TEXT, WHISPER_FILE, WHISPER_NAME, Failure, KeyWindow, Program,
                 check, clipboard, history, program_env, record, missing_rigs, set_clipboard,
                 speak, wait_for, write_settings)

PHRASES = [
    "Call me back tomorrow.",
    "The meeting moved to Friday afternoon.",
    "Please add milk and bread to the list.",
    "Send the report to the whole team before noon today.",
    "Thanks, that works for me.",
    "Remind me to water the plants when I get home tonight.",
]


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    ap = argparse.ArgumentParser()
    ap.add_argument("vocarra")
    ap.add_argument("key_window")
    ap.add_argument("whisper_model")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rnd = random.Random(args.seed)

    work = tempfile.mkdtemp(prefix="vocarra-soak-")
    data = os.path.join(work, "Vocarra")
    os.makedirs(os.path.join(data, "models"))
    shutil.copyfile(args.whisper_model, os.path.join(data, "models", WHISPER_FILE))
    write_settings(data, "fast")
    hist = os.path.join(data, "history.json")
    env = program_env(work)
    wavs = []
    for i, phrase in enumerate(PHRASES):
        path = os.path.join(work, "p%d.wav" % i)
        speak(path, phrase)
        wavs.append(path)

    window = KeyWindow(args.key_window, env)
    prog = Program(args.vocarra, env, data, os.path.join(work, "stdout.txt"))
    status = 1
    started = time.monotonic()
    try:
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        prog.wait_log("Hotkey set:", 10)
        window.focus(env)
        set_clipboard(env, CLIPBOARD_TEXT)
        time.sleep(1.0)
        rss = [(0, rss_kb(prog.proc.pid))]
        print("resident memory at the start: %d KB" % rss[0][1], flush=True)
        overlapped = 0
        for n in range(1, args.count + 1):
            mark = len(prog.log())
            record(prog, env, rnd.choice(wavs), mark, after=0.2)
            if rnd.random() < 0.25:
                time.sleep(0.85)  # the next tap comes while this one is still finishing
                if "Cleaned in" not in prog.log()[mark:] and \
                        "Nothing heard" not in prog.log()[mark:]:
                    overlapped += 1
            else:
                wait_for(lambda: any(t in prog.log()[mark:]
                                     for t in ("Cleaned in", "Nothing heard")),
                         60, "dictation %d to finish" % n)
                time.sleep(rnd.uniform(0.85, 2.0))
            if prog.proc.poll() is not None:
                raise Failure("the program ended (status %s)" % prog.proc.returncode)
            if n % 25 == 0:
                rss.append((n, rss_kb(prog.proc.pid)))
                print("after %d dictations: %d KB resident, %d overlapping" % (
                    n, rss[-1][1], overlapped), flush=True)

        # Let the last runs end and their records and clipboard restores land.
        def settled():
            log = prog.log()
            return log.count("Cleaned in") + log.count("Nothing heard") >= args.count
        wait_for(settled, 120, "every dictation to finish")
        time.sleep(2.0)
        log = prog.log()
        heard = log.count("Cleaned in")
        nothing = log.count("Nothing heard")
        h = history(hist)
        check(prog.proc.poll() is None, "the program is still running")
        check(heard + nothing == args.count,
              "every dictation ended (%d recorded, %d heard nothing)" % (heard, nothing))
        check(len(h) == heard, "history.json holds every recorded dictation once (%d)" % len(h))
        check([e["time"] for e in h] == sorted(e["time"] for e in h),
              "the entries are in the order they were made")
        check(window.text() == "".join(e["clean"] for e in h),
              "the window received the recorded texts in the same order, each once")
        check(clipboard(env) == CLIPBOARD_TEXT, "the clipboard holds its earlier text")
        rss.append((args.count, rss_kb(prog.proc.pid)))
        print("resident memory: start %d KB, end %d KB (%+.1f %%); %d taps came while the "
              "previous dictation was finishing; %.0f s in all" % (
                  rss[0][1], rss[-1][1], 100.0 * (rss[-1][1] - rss[0][1]) / rss[0][1],
                  overlapped, time.monotonic() - started))
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
        print(prog.log()[-3000:])
    finally:
        prog.stop()
        window.stop()
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
