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


def check_model_answer(prog, mark, hist_path, cli, what, several):
    """The last dictation's pasted text holds the rigged model's answer, not the quick
    cleanup alone; `several`: it was cleaned in more than one piece. (The generated
    speech model hears a word many times over, which makes the copying model's answer
    hard to foretell: tests/typing/x11_best_mode_test.cpp checks the answer itself.)"""
    entry = history(hist_path)[-1]
    check(entry["clean"] != quick_cleanup(cli, entry["raw"]),
          "best, %s: the text pasted is not the quick cleanup (%r)" % (what, entry["clean"]))
    check("quick_cleanup" not in entry, "best, %s: no quick cleanup recorded" % what)
    pieces = re.findall(r"Pieces cleaned by the model: (\d+) of (\d+)", prog.log()[mark:])
    check(len(pieces) == 1 and pieces[0][0] == pieces[0][1],
          "best, %s: no piece given up (%r)" % (what, pieces))
    count = int(pieces[0][1])
    # Best mode also cuts at the speaker's pauses (from 2 s on), so a short sentence may
    # be cut once; the long dictation is cut many times.
    check(count > 2 if several else 1 <= count <= 2,
          "best, %s: cleaned in %s (%d)" % (
              what, "several pieces" if several else "one piece, or two at a pause", count))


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
