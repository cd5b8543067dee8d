#!/usr/bin/env python3
"""The words while speaking, through the real program on the test rigs: speech played into
the virtual microphone shows up in the recording indicator, as a screen reader reads it
(the accessibility bus), while the recording still runs, and again as the next chunk is
done. Meanwhile the test window keeps the focus, the clipboard keeps its text and the log
holds none of the words. The text pasted after the stop goes on from the words shown; a
cancelled recording's words are gone when the next recording starts. Once in fastest mode,
once in best mode with the rigged language model cleaning the pieces meanwhile.

    live_words_e2e.py VOCARRA KEY_WINDOW WHISPER_TEST_MODEL RIGGED_LLM

The test has a session bus of its own with the accessibility bus on it, so the other tests'
programs, on the rigs' bus without one, are not slowed by an accessibility bridge.
Exit status 77 (skipped) without the rigs or the accessibility bus's programs.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from rig import (skip, LLM_FILE, LONG_SPEECH, WHISPER_NAME, CLIPBOARD_TEXT, Failure, KeyWindow, Program,
                 check, clipboard, end_process, history, make_data_folder, missing_rigs,
                 print_failure_context, set_clipboard, speak, tap_hotkey, wait_for,
                 write_settings)

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_READER = os.path.join(HERE, "screen_reader.py")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
INDICATOR = "Vocarra recording"
ELLIPSIS = "\u2026"
WORDS_DESCRIPTION = "The words heard so far"


def missing_accessibility():
    if not os.access(BUS_LAUNCHER, os.X_OK):
        return "needs at-spi2-core (%s)" % BUS_LAUNCHER
    if not shutil.which("dbus-daemon"):
        return "needs dbus-daemon"
    r = subprocess.run(["/usr/bin/python3", "-c", "import dbus"], capture_output=True,
                       timeout=30)
    if r.returncode != 0:
        return "needs python3-dbus"
    return None


class AccessibilityBus:
    """A session bus of the test's own, with the accessibility bus launched on it."""

    def __init__(self, work):
        folder = tempfile.mkdtemp(prefix="bus-", dir=work)
        socket = os.path.join(folder, "bus")
        config = os.path.join(folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % socket)
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                        "--nopidfile"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.launcher = None
        wait_for(lambda: os.path.exists(socket), 10, "the test's session bus")
        self.address = "unix:path=" + socket
        env = dict(os.environ)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self._reachable(env), 15, "the accessibility bus")

    @staticmethod
    def _reachable(env):
        """A reader finds the bus, and no window of a name no program shows."""
        r = subprocess.run([SCREEN_READER, "no such window"], env=env, capture_output=True,
                           timeout=30)
        return r.returncode == 3

    def stop(self):
        for p in (self.launcher, self.daemon):
            if p is not None:
                end_process(p)


def read_window(env, name):
    """The parts of the window `name` as [role, name, id] lists; None while there is none."""
    r = subprocess.run([SCREEN_READER, name], env=env, capture_output=True, timeout=30)
    if r.returncode != 0:
        return None
    return json.loads(r.stdout.decode("utf-8"))


def indicator_line(env):
    """The indicator's words line as read out, "" while it is empty; None while the
    indicator is not up."""
    parts = read_window(env, INDICATOR)
    if parts is None:
        return None
    for role, name, description in parts:
        if description == WORDS_DESCRIPTION:
            return name
    raise Failure("the indicator has no part described as %r: %r" % (WORDS_DESCRIPTION, parts))


def words(text):
    return re.findall(r"[a-z0-9']+", text.lower())


def focused(env):
    r = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], env=env,
                       capture_output=True, text=True, timeout=5)
    return r.stdout.strip()


def watch_recording(prog, env, player, mark):
    """While `player` plays into the microphone: the distinct lines the indicator showed, in
    order, each checked against the log, the clipboard and the focus as it is read."""
    seen = []
    while player.poll() is None:
        line = indicator_line(env)
        if line and (not seen or seen[-1] != line):
            seen.append(line)
            print("  shown: %r" % line, flush=True)
            check(prog.log()[mark:].find(line.lstrip(ELLIPSIS)) < 0 and
                  "Heard (" not in prog.log()[mark:],
                  "the words shown are not in the log while recording")
            check(clipboard(env) == CLIPBOARD_TEXT, "the clipboard keeps its text while recording")
            check(focused(env) == "vocarra key window", "the test window keeps the focus")
        time.sleep(0.2)
    return seen


def dictate_watching(prog, env, window, wav, hist_path, mode):
    """One dictation of `wav` whose words must show while it is spoken, then be pasted."""
    window.focus(env)
    set_clipboard(env, CLIPBOARD_TEXT)
    typed_before = window.text()
    mark = len(prog.log())
    tap_hotkey(env)
    prog.wait_log("Listening", 10, mark)
    wait_for(lambda: indicator_line(env) is not None, 10, "the indicator to be read out")
    check(indicator_line(env) == "", "%s: the line starts empty" % mode)
    time.sleep(0.3)
    player = subprocess.Popen(["paplay", wav], env=env)
    seen = watch_recording(prog, env, player, mark)
    check(player.wait(10) == 0, "%s: the speech was played" % mode)
    check(len(seen) >= 2, "%s: the line changed as each chunk was done (%d lines)"
          % (mode, len(seen)))
    check(prog.proc.poll() is None and "Cleaned in " not in prog.log()[mark:],
          "%s: all of it while still recording" % mode)
    time.sleep(0.5)
    before = len(history(hist_path))
    tap_hotkey(env)
    wait_for(lambda: "Cleaned in " in prog.log()[mark:], 120, "the finishing run to end")
    entry = wait_for(lambda: (lambda h: h[-1] if len(h) == before + 1 else None)(
        history(hist_path)), 10, "the history entry")
    print("  clean: %r" % entry["clean"], flush=True)
    check(entry["mode"] == mode, "the dictation was in %s mode" % mode)
    wait_for(lambda: window.text() == typed_before + entry["clean"], 5, "the pasted text")
    # The last line shown, but its last word (the tail's first may have joined it): in
    # fastest mode how the pasted text goes; in best mode words the recording heard (the
    # model wrote the text pasted).
    shown = words(seen[-1].lstrip(ELLIPSIS))[:-1]
    if mode == "fast":
        check(" ".join(shown) in " ".join(words(entry["clean"])),
              "fast: the pasted text goes on from the words shown")
    else:
        heard = set(words(entry["raw"]))
        check(shown and all(w in heard for w in shown),
              "best: every word shown was heard (%r)" % [w for w in shown if w not in heard])


def main():
    why = missing_rigs() or missing_accessibility()
    if why:
        return skip(why)
    vocarra, key_window, whisper_model, llm_model = sys.argv[1:5]

    work, data, hist_path, env = make_data_folder(whisper_model)
    wav = os.path.join(work, "long.wav")
    seconds = speak(wav, LONG_SPEECH)
    check(seconds > 17, "the speech lasts %.1fs (two 8 s chunks are cut)" % seconds)

    bus = None
    window = None
    prog = None
    status = 1
    try:
        bus = AccessibilityBus(work)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        window = KeyWindow(key_window, env)
        write_settings(data, "fast")
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        prog.wait_log("Hotkey set:", 10)

        dictate_watching(prog, env, window, wav, hist_path, "fast")

        # --- cancelled: the next recording starts with an empty line
        time.sleep(1.0)
        mark = len(prog.log())
        tap_hotkey(env)
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        player = subprocess.Popen(["paplay", wav], env=env)
        wait_for(lambda: indicator_line(env), 30, "words in the indicator")
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=10)
        prog.wait_log("Cancelled", 10, mark)
        player.wait(60)
        time.sleep(1.0)
        mark = len(prog.log())
        tap_hotkey(env)
        prog.wait_log("Listening", 10, mark)
        wait_for(lambda: indicator_line(env) is not None, 10, "the indicator to be read out")
        check(indicator_line(env) == "", "after a cancel the next recording starts empty")
        time.sleep(1.0)
        tap_hotkey(env)
        wait_for(lambda: "Nothing heard" in prog.log()[mark:] or "Cleaned in " in
                 prog.log()[mark:], 60, "the silent recording to end")
        check(prog.proc.poll() is None, "the program is still running")

        # --- best mode with the rigged language model cleaning while recording
        prog.stop()
        shutil.copyfile(llm_model, os.path.join(data, "models", LLM_FILE))
        write_settings(data, "best")
        mark = len(prog.log())
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120, mark)
        prog.wait_log("Local cleanup model loaded:", 120, mark)
        prog.wait_log("Hotkey set:", 10, mark)
        dictate_watching(prog, env, window, wav, hist_path, "best")
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        if prog:
            prog.stop()
        if window:
            window.stop()
        if bus:
            bus.stop()
        if status != 0:
            print_failure_context(data, window)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
