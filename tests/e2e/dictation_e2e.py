#!/usr/bin/env python3
"""Whole dictations through the real program on the test rigs.

A temporary data folder holds a settings file with the agreement accepted and the
generated test models. The program is started, a small window with a text field is
focused, ctrl+alt is tapped with xdotool, espeak-ng speech is played into the virtual
microphone, and ctrl+alt is tapped again. The generated models produce arbitrary words,
so the checks are on the plumbing and the records: the log lines, the text the window
received against what history.json records as "clean", the clipboard put back, and a
second dictation landing right after the first. Once in "fast" mode, once in "best"
mode with the rigged language model, whose answer is used (it writes the words it was
given back): the text pasted must not be the quick cleanup, for a short dictation (one
piece, or two where it is cut at a pause; the last cleaned after the stop) and a long one
(several pieces, cleaned while it is spoken).

    dictation_e2e.py VOCARRA KEY_WINDOW WHISPER_TEST_MODEL RIGGED_LLM VOCARRA_CLI

Exit status 77 (skipped) without an X display or the PulseAudio rig.
"""

import os
import re
import shutil
import subprocess
import sys

from rig import (skip, LLM_FILE, LONG_SPEECH, SHORT_SPEECH, WHISPER_NAME, Failure,
                 KeyWindow, Program, check, dictate, history, make_data_folder, missing_rigs,
                 speak, write_settings)


def quick_cleanup(cli, text):
    r = subprocess.run([cli, "clean", "--mode", "fast", text], capture_output=True, timeout=30,
                       check=True)
    return r.stdout.decode("utf-8").rstrip("\n")


# Best mode on a busy machine waits for the model only so long after the stop
# (engine/busy_cleanup.h): what it has not cleaned by then gets the quick cleanup, and the
# log says so with the reason. A busy machine is no fault; a reason the rule does not give
# is: the model given up before the wait, or with its measured pace saying it had at most
# the grace left, or with no pace known before the wait and the grace.
BUSY_WAIT_SECONDS = 3.0
BUSY_GRACE_SECONDS = 1.5
BUSY_MAX_SECONDS = 3 * BUSY_WAIT_SECONDS
GAVE_UP = re.compile(r"Cleanup too slow on a busy machine: quick cleanup for (\d+) of (\d+) "
                     r"pieces \((?:about ([\d.]+)s of the model left|no pace of the model known)\)")


def busy_give_up(tail, what):
    """The model given up on a busy machine in this dictation's log `tail`: (pieces left,
    pieces in all), checked against the rule; None when it was not given up."""
    gave = GAVE_UP.findall(tail)
    if not gave:
        return None
    check(len(gave) == 1, "best, %s: given up once (%r)" % (what, gave))
    left, count, estimate = int(gave[0][0]), int(gave[0][1]), gave[0][2]
    totals = re.findall(r"Cleaned in [\d.]+s, total ([\d.]+)s", tail)
    check(len(totals) == 1, "best, %s: one \"Cleaned in\" line (%r)" % (what, totals))
    total = float(totals[0])
    # The log's figures have one decimal: 0.05 of rounding either way.
    if total >= BUSY_MAX_SECONDS - 0.05:
        why = "%.1fs after the stop, past the most it waits" % total
    elif estimate:
        why = "about %ss of the model left by its pace, more than the grace" % estimate
        check(total >= BUSY_WAIT_SECONDS - 0.05 and float(estimate) >= BUSY_GRACE_SECONDS,
              "best, %s: given up %.1fs after the stop with %s" % (what, total, why))
    else:
        why = "no pace known %.1fs after the stop" % total
        check(total >= BUSY_WAIT_SECONDS + BUSY_GRACE_SECONDS - 0.05,
              "best, %s: given up with %s, after the wait and the grace" % (what, why))
    print("note: best, %s: a busy machine; quick cleanup for %d of %d pieces (%s)"
          % (what, left, count, why), flush=True)
    return left, count


def check_model_answer(prog, mark, hist_path, cli, what, several):
    """The last dictation's pasted text holds the rigged model's answer, not the quick
    cleanup alone; `several`: it was cleaned in more than one piece. (The generated
    speech model hears a word many times over, which makes the copying model's answer
    hard to foretell: tests/typing/x11_best_mode_test.cpp checks the answer itself.) On a
    busy machine the model may be given up for the pieces it has not cleaned in time, by
    the rule (busy_give_up): those pieces get the quick cleanup, and the record says so."""
    entry = history(hist_path)[-1]
    tail = prog.log()[mark:]
    pieces = re.findall(r"Pieces cleaned by the model: (\d+) of (\d+)", tail)
    check(len(pieces) == 1, "best, %s: the pieces cleaned are logged once (%r)" % (what, pieces))
    cleaned, count = int(pieces[0][0]), int(pieces[0][1])
    # Best mode also cuts at the speaker's pauses (from 2 s on), so a short sentence may
    # be cut once; the long dictation is cut many times.
    check(count > 2 if several else 1 <= count <= 2,
          "best, %s: cleaned in %s (%d)" % (
              what, "several pieces" if several else "one piece, or two at a pause", count))
    given_up = busy_give_up(tail, what)
    if given_up is None:
        check("quick_cleanup" not in entry, "best, %s: no quick cleanup recorded" % what)
        check(cleaned == count, "best, %s: no piece given up (%r)" % (what, pieces))
    else:
        check(given_up == (count - cleaned, count),
              "best, %s: the pieces given up are those the model did not clean (%r, %r)"
              % (what, given_up, pieces))
        want = "all" if cleaned == 0 else "last part"
        check(entry.get("quick_cleanup") == want,
              "best, %s: the record says the quick cleanup was for %s" % (what, want))
    if cleaned > 0:
        check(entry["clean"] != quick_cleanup(cli, entry["raw"]),
              "best, %s: the text pasted is not the quick cleanup (%r)" % (what, entry["clean"]))


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    vocarra, key_window, whisper_model, llm_model, cli = sys.argv[1:6]

    work, data, hist_path, env = make_data_folder(whisper_model)
    models = os.path.join(data, "models")

    long_wav = os.path.join(work, "long.wav")
    short_wav = os.path.join(work, "short.wav")
    seconds = speak(long_wav, LONG_SPEECH)
    speak(short_wav, SHORT_SPEECH)
    check(seconds > 17, "the long speech lasts %.1fs (two 8 s chunks are cut)" % seconds)

    window = KeyWindow(key_window, env)
    prog = None
    status = 1
    try:
        # --- fast mode
        write_settings(data, "fast")
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        prog.wait_log("Hotkey set:", 10)
        log = prog.log()
        check("Voice filter unavailable:" in log,
              "the missing voice filter is logged and the load goes on")
        landed = [dictate(prog, window, env, long_wav, hist_path, "fast")]
        landed.append(dictate(prog, window, env, short_wav, hist_path, "fast"))
        prog.stop()
        entry = history(hist_path)[-1]
        check(entry["clean"] == quick_cleanup(cli, entry["raw"]),
              "fast: the text pasted is the quick cleanup")

        # --- best mode with the rigged language model; the history carries over
        shutil.copyfile(llm_model, os.path.join(models, LLM_FILE))
        write_settings(data, "best")
        mark = len(prog.log())
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120, mark)
        prog.wait_log("Local cleanup model loaded:", 120, mark)
        prog.wait_log("Hotkey set:", 10, mark)
        mark = len(prog.log())
        landed_best = [dictate(prog, window, env, long_wav, hist_path, "best")]
        check_model_answer(prog, mark, hist_path, cli, "long dictation", True)
        mark = len(prog.log())
        landed_best.append(dictate(prog, window, env, short_wav, hist_path, "best"))
        check_model_answer(prog, mark, hist_path, cli, "short dictation", False)
        check(prog.proc.poll() is None, "the program is still running")
        prog.stop()

        h = history(hist_path)
        check(isinstance(h, list) and len(h) == sum(landed) + sum(landed_best),
              "history.json parses and holds every dictation once")
        check([e["mode"] for e in h] == ["fast"] * sum(landed) + ["best"] * sum(landed_best),
              "the entries are in order")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        if prog:
            prog.stop()
        window.stop()
        if status != 0:
            for name in ("vocarra.log", "settings.json", "history.json"):
                p = os.path.join(data, name)
                if os.path.exists(p):
                    print("---", name)
                    print(open(p, encoding="utf-8", errors="replace").read()[-4000:])
            print("--- test window lines:", window.snapshot()[-20:])
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
