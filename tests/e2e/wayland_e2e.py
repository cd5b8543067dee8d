#!/usr/bin/env python3
"""Whole dictations on a Wayland desktop with no X server, through the real program.

Under the headless sway of `VOCARRA_SWAY=1 scripts/with-rigs.sh`, the program starts as a
native Wayland client and says so in its log, with the typing it chose and no hotkey (the
desktop's shortcut runs `vocarra --toggle`). Then ROUNDS dictations, each started and
stopped by `vocarra --toggle`, land in a Wayland GTK entry (`zenity --entry` with
GDK_BACKEND=wayland), and ROUNDS more in foot running `cat > FILE`; after each one the
clipboard holds what it held before (a text, or a PNG image for some rounds), and the
target window kept the focus while the program recorded (no window of the program's took
it) while the recording indicator was on the screen (a screenshot with grim shows its
colours at the bottom during the recording, and not after it).

    wayland_e2e.py VOCARRA KEY_TOOL WHISPER_TEST_MODEL [ROUNDS]

KEY_TOOL (vocarra_wayland_key) presses Enter to end the dialog or the line: through a
virtual keyboard that waits a moment before its first key, which a toolkit may lose from a
keyboard that has just appeared (wtype's keys never reach zenity's dialog here).

Exit status 77 (skipped) without the sway rig and the PulseAudio rig.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from rig import (skip, SHORT_SPEECH, WHISPER_NAME, CLIPBOARD_TEXT, Failure, Program, check,
                 history, make_data_folder, read_text, speak, wait_for, write_settings,
                 print_failure_context)

# A tiny PNG (one red pixel): a clipboard that holds no text at all.
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de"
    "0000000c4944415408d763f8cfc000000301010018dd8db00000000049454e44ae426082")


def wayland_env(env):
    env = dict(env)
    env.pop("DISPLAY", None)  # no X server: the program must be a Wayland client
    env["WAYLAND_DISPLAY"] = os.environ["VOCARRA_TEST_WAYLAND_DISPLAY"]
    env["SWAYSOCK"] = os.environ["VOCARRA_TEST_SWAYSOCK"]
    env["GDK_BACKEND"] = "wayland"
    env["NO_AT_BRIDGE"] = "1"
    return env


def swaymsg(env, *args):
    r = subprocess.run(["swaymsg", "-s", env["SWAYSOCK"], *args], env=env,
                       capture_output=True, text=True, timeout=10)
    return r.stdout


def focused_app(env):
    def walk(node):
        if node.get("focused"):
            return node.get("app_id") or node.get("name") or ""
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found is not None:
                return found
        return None
    try:
        return walk(json.loads(swaymsg(env, "-t", "get_tree"))) or ""
    except ValueError:
        return ""


def set_clipboard(env, data, mime=None):
    # wl-copy stays behind as the owner until another takes the clipboard.
    cmd = ["wl-copy"] + (["--type", mime] if mime else [])
    subprocess.run(cmd, input=data, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=10, check=True)
    wait_for(lambda: clipboard(env, mime) == data, 5, "the clipboard to hold the known contents")


def clipboard(env, mime=None):
    cmd = ["wl-paste", "--no-newline"] + (["--type", mime] if mime else [])
    try:
        r = subprocess.run(cmd, env=env, capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return None
    return r.stdout if r.returncode == 0 else None


def toggle(vocarra, env):
    r = subprocess.run([vocarra, "--toggle"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)
    check(r.returncode == 0, "vocarra --toggle is delivered (status %s, %r)"
          % (r.returncode, r.stderr))


KEY_TOOL = None
GRIM = shutil.which("grim")


def press_enter(env):
    subprocess.run([KEY_TOOL, "enter"], env=env, check=True, timeout=10)


class Target:
    """A Wayland window to dictate into, and what it holds."""

    def wait_focus(self, env):
        wait_for(lambda: focused_app(env) == self.app_id, 15,
                 "%s to have the focus (focused: %r)" % (self.app_id, focused_app(env)))


class ZenityEntry(Target):
    app_id = "zenity"

    def __init__(self, env):
        self.proc = subprocess.Popen(["zenity", "--entry", "--title=vocarra entry",
                                      "--text=dictate here"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.wait_focus(env)
        time.sleep(0.3)  # the entry has the keyboard focus inside its window

    def text(self, env):
        """Ends the dialog with Enter; the entry's text, as zenity prints it."""
        press_enter(env)
        try:
            out, _ = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("zenity did not end on Enter")
        return out.decode("utf-8", "replace").rstrip("\n")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)


class FootCat(Target):
    app_id = "foot"

    def __init__(self, env, path):
        self.path = path
        self.proc = subprocess.Popen(["foot", "--app-id=foot", "sh", "-c", 'cat > "$0"', path],
                                     env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.wait_focus(env)
        wait_for(lambda: os.path.exists(path), 10, "cat in foot to open its file")
        self.lines = 0

    def text(self, env):
        """Ends the line with Enter; the line cat wrote."""
        press_enter(env)
        self.lines += 1
        wait_for(lambda: read_text(self.path).count("\n") >= self.lines, 10,
                 "cat to write the pasted line")
        return read_text(self.path).split("\n")[self.lines - 1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


def watch_focus(env, app_id, stop, seen):
    """Notes every other window that had the focus while `stop` is not set."""
    while not stop.is_set():
        app = focused_app(env)
        if app and app != app_id:
            seen.add(app)
        time.sleep(0.1)


# The indicator's dot (the theme's PINK), as the screen shows it, and where the indicator
# lies: centred at the bottom, its foot 56 px above the screen's edge, some 34 px high.
INDICATOR_DOT = (0xf2, 0xb8, 0xbf)
INDICATOR_GAP = 56
STRIP_WIDTH = 320
STRIP_HEIGHT = 60


# The level bar's fill (the theme's GOLD).
LEVEL_FILL = (0xd4, 0xaa, 0x4f)


def indicator_dots(env, colour=INDICATOR_DOT):
    """How many pixels of the indicator's dot colour (or `colour`) the strip where the
    indicator lies shows (grim, through the compositor's screen copy). No window of the
    program's lies there with that colour: its pink Talk button is at the top, its state dot
    at the left."""
    outputs = json.loads(swaymsg(env, "-t", "get_outputs"))
    rect = outputs[0]["rect"]
    region = "%d,%d %dx%d" % (rect["x"] + (rect["width"] - STRIP_WIDTH) // 2,
                              rect["y"] + rect["height"] - INDICATOR_GAP - STRIP_HEIGHT + 10,
                              STRIP_WIDTH, STRIP_HEIGHT)
    r = subprocess.run(["grim", "-t", "ppm", "-g", region, "-"], env=env, capture_output=True,
                       timeout=20)
    check(r.returncode == 0, "grim took a screenshot (%r)" % r.stderr[-300:])
    data = r.stdout
    # P6: the magic, the width, the height and the largest value, then the RGB bytes.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pixels = data[pos + 1:]
    dot = bytes(colour)
    return sum(1 for i in range(0, len(pixels) - 2, 3) if pixels[i:i + 3] == dot)


def indicator_shown(env):
    return indicator_dots(env) >= 20


def dictation(prog, vocarra, env, wav, hist_path, target, round_no, image, watch_level=False):
    before = history(hist_path)
    if image:
        set_clipboard(env, PNG, "image/png")
    else:
        set_clipboard(env, CLIPBOARD_TEXT.encode())
    mark = len(prog.log())
    stop, others = threading.Event(), set()
    watcher = threading.Thread(target=watch_focus, args=(env, target.app_id, stop, others))
    watcher.start()
    try:
        toggle(vocarra, env)
        prog.wait_log("Listening", 10, mark)
        time.sleep(0.3)
        if GRIM:
            wait_for(lambda: indicator_shown(env), 5,
                     "round %d: the recording indicator on the screen" % round_no)
        player = subprocess.Popen(["paplay", wav], env=env)
        if GRIM and watch_level:
            # The picture follows the widget: the level bar fills while the speech plays.
            wait_for(lambda: indicator_dots(env, LEVEL_FILL) >= 30, 5,
                     "round %d: the indicator's level bar to fill with the speech" % round_no)
        check(player.wait(60) == 0, "the speech was played")
        time.sleep(0.5)
        toggle(vocarra, env)
        wait_for(lambda: "Cleaned in " in prog.log()[mark:] or "Nothing heard" in prog.log()[mark:],
                 120, "round %d's finishing run" % round_no)
    finally:
        stop.set()
        watcher.join()
    what = "round %d (%s)" % (round_no, target.app_id)
    check(not others, "%s: the target kept the focus (others had it: %s)" % (what, others))
    tail = prog.log()[mark:]
    check("Nothing heard" not in tail, "%s: speech was heard" % what)
    after = wait_for(lambda: (lambda h: h if len(h) == len(before) + 1 else None)(
        history(hist_path)), 10, "%s's history entry" % what)
    clean = after[-1]["clean"]
    check("Paste not confirmed" not in prog.log()[mark:], "%s: the paste was confirmed" % what)
    # The old contents go back 250 ms after the target's read.
    time.sleep(1.0)
    if image:
        check(clipboard(env, "image/png") == PNG, "%s: the clipboard holds its image again" % what)
    else:
        check(clipboard(env) == CLIPBOARD_TEXT.encode(),
              "%s: the clipboard holds its text again (%r)" % (what, clipboard(env)))
    if GRIM:
        check(not indicator_shown(env), "%s: the indicator is gone after the dictation" % what)
    got = target.text(env)
    check(got == clean, "%s: the window got exactly the dictation (got %r, want %r)"
          % (what, got, clean))


def main():
    if not os.environ.get("VOCARRA_TEST_WAYLAND_DISPLAY") or \
            not os.environ.get("VOCARRA_TEST_PULSE"):
        return skip("needs the sway and PulseAudio rigs (VOCARRA_SWAY=1 scripts/with-rigs.sh)")
    missing = [t for t in ("swaymsg", "zenity", "foot", "wl-copy", "wl-paste",
                           "espeak-ng", "paplay") if not shutil.which(t)]
    if missing:
        return skip("missing " + ", ".join(missing))
    global KEY_TOOL
    vocarra, KEY_TOOL, whisper_model = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 20

    work, data, hist_path, env = make_data_folder(whisper_model)
    env = wayland_env(env)
    wav = os.path.join(work, "speech.wav")
    speak(wav, SHORT_SPEECH)
    prog = None
    targets = []
    status = 1
    try:
        write_settings(data, "fast")
        prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
        prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
        log = prog.log()
        check("Window system: wayland" in log, "the program runs as a Wayland client")
        check("Desktop session: Wayland; typing through the data-control clipboard and the "
              "virtual keyboard" in log, "the log names the session and the typing chosen")
        prog.wait_log("Hotkey failed: Wayland shows no program the keys of others", 10)
        check("The recording indicator is shown on the compositor's layer shell" in prog.log(),
              "the indicator goes on the layer shell")
        if not GRIM:
            print("note: no grim here - the indicator on the screen is not checked", flush=True)

        for round_no in range(rounds):
            target = ZenityEntry(env)
            targets.append(target)
            dictation(prog, vocarra, env, wav, hist_path, target, round_no + 1,
                      image=round_no % 5 == 4, watch_level=round_no == 0)
            target.stop()
            time.sleep(0.9)  # past the 0.8 s after the last tap

        foot = FootCat(env, os.path.join(work, "foot.txt"))
        targets.append(foot)
        for round_no in range(rounds):
            foot.wait_focus(env)
            dictation(prog, vocarra, env, wav, hist_path, foot, rounds + round_no + 1,
                      image=round_no % 5 == 4)
            time.sleep(0.9)
        check(prog.proc.poll() is None, "the program is still running")
        print("ok: %d of %d dictations landed" % (2 * rounds, 2 * rounds), flush=True)
        status = 0
    except Failure as e:
        print("FAILED:", e, flush=True)
    finally:
        for t in targets:
            t.stop()
        if prog:
            prog.stop()
        if status != 0:
            print_failure_context(data)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
