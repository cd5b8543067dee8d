"""Dictation in the user's languages through the real program on the test rigs, with a
generated multilingual speech model of the real format (tiny's dimensions, q8_0, the
51865-token layout with the language tokens) under the multilingual tiny model's name.

With English and German chosen the program loads the multilingual model for the size
setting "tiny.en", detects the language once per dictation among the two and records it
in History; with German alone it detects nothing and records German. vocarra-cli
transcribe hears the same file with the same model.

    languages_e2e.py VOCARRA KEY_WINDOW MULTILINGUAL_MODEL VOCARRA_CLI

Exits 77 (skipped) without the rigs (scripts/with-rigs.sh).
"""

import os
import re
import shutil
import subprocess
import sys

from rig import (LONG_SPEECH, Failure, KeyWindow, Program, check, dictate, history,
                 make_data_folder, missing_rigs, print_failure_context, skip, speak,
                 write_settings)

MULTILINGUAL_FILE = "ggml-tiny-q8_0.bin"


def dictation_log(prog, mark):
    """The log lines of the last dictation, from `mark` on."""
    return prog.log()[mark:]


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    vocarra, key_window, model, cli = sys.argv[1:5]
    work, data, hist_path, env = make_data_folder(model)
    models = os.path.join(data, "models")
    os.remove(os.path.join(models, os.listdir(models)[0]))  # no English model: not needed
    shutil.copyfile(model, os.path.join(models, MULTILINGUAL_FILE))
    wav = os.path.join(work, "long.wav")
    speak(wav, LONG_SPEECH)

    window = KeyWindow(key_window, env)
    prog = None
    status = 1
    try:
        # --- English and German: the language is detected once, among the two.
        write_settings(data, "fast", languages=["en", "de"])
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: tiny\n", 120)
        prog.wait_log("Hotkey set:", 10)
        mark = len(prog.log())
        dictate(prog, window, env, wav, hist_path, "fast")
        tail = dictation_log(prog, mark)
        detected = re.findall(r"Language detected: (\w+) \(", tail)
        check(len(detected) == 1,
              "two languages: decided once for the dictation (%s)" % detected)
        entry = history(hist_path)[-1]
        check(entry.get("language") in ("en", "de"),
              "two languages: the entry's language is one of the chosen (%r)"
              % entry.get("language"))
        check(detected and entry.get("language") == detected[0],
              "two languages: the entry has the language detected")
        check("Dictation language: %s\n" % entry.get("language") in tail,
              "two languages: the log names the dictation's language")
        for line in tail.splitlines():
            if "anguage" in line:
                check(not any(w in line for w in entry["raw"].split() if len(w) > 3),
                      "the language lines hold no spoken text: %r" % line)
        prog.stop()

        # --- German alone: told, not detected.
        write_settings(data, "fast", languages=["de"])
        mark = len(prog.log())
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: tiny\n", 120, mark)
        prog.wait_log("Hotkey set:", 10, mark)
        mark = len(prog.log())
        dictate(prog, window, env, wav, hist_path, "fast")
        tail = dictation_log(prog, mark)
        check("Language detected:" not in tail, "German alone: nothing is detected")
        check(history(hist_path)[-1].get("language") == "de",
              "German alone: the entry's language is German")
        check(history(hist_path)[0].get("language") == entry.get("language"),
              "the first entry keeps its language")
        prog.stop()

        # --- the command line, with the model and the languages given
        cli_env = dict(env)
        r = subprocess.run([cli, "transcribe", wav, "--model", model, "--language", "en",
                            "--language", "de"], env=cli_env, capture_output=True, timeout=120)
        err = r.stderr.decode("utf-8", "replace")
        check(r.returncode == 0, "cli: transcribes with the multilingual model (%s)" % err)
        check(re.search(r"Language: (en|de)\r?\n", err) is not None,
              "cli: says the language it chose among the two (%s)" % err)
        r = subprocess.run([cli, "transcribe", wav, "--model", model, "--language", "xx"],
                           env=cli_env, capture_output=True, timeout=120)
        check(r.returncode != 0 and b"unknown language" in r.stderr,
              "cli: an unknown language is refused")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
        print_failure_context(data, window)
    finally:
        if prog:
            prog.stop()
        window.stop()
        if status == 0:
            shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
