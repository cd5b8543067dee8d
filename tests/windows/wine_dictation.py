"""Whole dictations through the Windows program under Wine, on the rigs of
scripts/with-rigs.sh. Run by wine_checks.py in its prefix, after the agreement.

The test tool tests/windows/wine_tool.cpp is built with the mingw-w64 cross compiler: an
edit window (a real Windows program's edit control, its text written to a state file after
every change), a clipboard setter and reader (text and a CF_DIB image) and a WinMM
recorder. Then:

  the rig:   speech played into the PulseAudio null sink reaches a Windows program
             (WinMM -> mmdevapi -> winepulse -> the sink's monitor), and silence is silent;
  a tap:     CTRL+ALT tapped with xdotool while the edit window has the focus starts a
             recording ("Listening", never "Mic error:"), the speech is played, a second tap
             stops it; the speech is heard ("Heard (...)", never "Nothing heard"), the
             record lands in %APPDATA%\\Vocarra\\history.json, the edit window gets exactly
             the record's clean text by SendInput's ctrl+v, the paste is confirmed by
             delayed rendering ("Paste read by its target"), and the clipboard holds its
             old text and image again;
  Escape:    while recording throws the recording away: nothing transcribed, typed or
             recorded, the clipboard as it was, and the edit window still got its Escape;
  a hold:    CTRL+ALT held while the speech plays and let go after makes one dictation,
             typed and recorded like a tap's.
  Enter:     "Press Enter after pasting" is off, and "enter_after_paste_for" turns it on
             for the test tool's program name and off for the first edit window's class
             (the class is tried first): the dictations above get no Enter; one into a
             second edit window (another class, so the program's entry counts) gets its
             text, then one Enter; one into a window that ignores pastes is not confirmed
             and gets none.
  the record of lowered sound left by an earlier run is read and removed at the start
             (Wine lists no audio sessions, so nothing is lowered or put back here).

Every wait has its own time-out and says what it waited for.
"""

import json
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from rig import WHISPER_FILE, Failure, check, end_process, wait_for, write_settings  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL_SOURCE = os.path.join(HERE, "wine_tool.cpp")
EDIT_TITLE = "vocarra edit window"
EDIT_CLASS = "VocarraTestEdit"
ENTER_TITLE = "vocarra enter window"
ENTER_CLASS = "VocarraEnterEdit"
DEAF_TITLE = "vocarra deaf window"
DEAF_CLASS = "VocarraDeafEdit"
CLIPBOARD_TEXT = "clipboard text from before the dictation 42"
# About 6 s at espeak-ng's default rate: one piece, no chunk cut while recording.
SPEECH = ("Please send the quarterly report to the whole team before lunch on Friday, "
          "and thank you for your help.")

COMPILE_SECONDS = 180
TOOL_SECONDS = 60
LOAD_SECONDS = 120
LISTEN_SECONDS = 20
FINISH_SECONDS = 120
HISTORY_SECONDS = 15
PASTE_SECONDS = 15
RESTORE_SECONDS = 15
# After a cancel, anything transcribed, typed or recorded would be there by now.
CANCEL_QUIET = 3.0
# The hotkey's hold is 0.4 s (engine/engine.h); quick taps within 0.8 s of the last are
# ignored as bounces, so the steps here keep further apart than that.
AFTER_DICTATION = 1.2
# A rig that passes sound has peaks far above this; a silent one stays at 0.
SOUND_PEAK = 1000


def windows_path(path):
    """A Linux path as the Windows programs see it: Wine's Z: drive is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)


def windows_named(title):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % title).stdout.split()


def build_tool(work):
    compiler = next((c for c in ("x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-g++")
                     if shutil.which(c)), None)
    check(compiler is not None, "the mingw-w64 cross compiler is there for the test tool")
    exe = os.path.join(work, "vocarra-wine-tool.exe")
    try:
        r = subprocess.run([compiler, "-std=c++20", "-O1", "-static", "-Wall", "-Wextra",
                            TOOL_SOURCE, "-lshell32", "-lwinmm", "-lole32", "-o", exe],
                           capture_output=True, text=True, timeout=COMPILE_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("timed out after %ds waiting for the test tool to compile"
                      % COMPILE_SECONDS)
    check(r.returncode == 0 and os.path.exists(exe),
          "the test tool (edit window, clipboard, recorder) builds (%s)" % r.stderr[-800:])
    return exe


class Tool:
    """vocarra-wine-tool.exe's one-shot commands, in the prefix of `wine`."""

    def __init__(self, wine, exe):
        self.wine = wine
        self.exe = exe

    def run(self, *args):
        what = "vocarra-wine-tool.exe " + " ".join(args)[:60]
        try:
            r = subprocess.run(["wine", self.exe, *args], env=self.wine.env,
                               capture_output=True, timeout=TOOL_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("timed out after %ds waiting for %s" % (TOOL_SECONDS, what))
        if r.returncode != 0:
            raise Failure("%s ended with status %s: %s"
                          % (what, r.returncode, r.stderr.decode("utf-8", "replace")[-500:]))
        return r.stdout.decode("ascii", "replace")

    def clipboard(self):
        """(text, image line) as the clipboard holds them; text None when it has none."""
        lines = dict(line.split(" ", 1) for line in self.run("clip-get").splitlines()
                     if " " in line)
        text = lines.get("text", "none")
        return (None if text == "none" else bytes.fromhex(text).decode("utf-8"),
                lines.get("image", "none"))

    def test_image(self):
        line = self.run("image").strip()
        check(line.startswith("image 5 3 "), "the test tool draws its test image (%r)" % line)
        return line[len("image "):]

    def set_clipboard(self, text, image):
        self.run("clip-set", text)
        got = self.clipboard()
        check(got == (text, image), "the clipboard holds the known text and image (%r)"
              % (got,))

    def level(self, milliseconds, play=None):
        """(peak, samples) recorded from the default microphone; `play` (a WAV file) is
        played into the null sink once the recording has started."""
        what = "vocarra-wine-tool.exe record"
        proc = subprocess.Popen(["wine", self.exe, "record", str(milliseconds)],
                                env=self.wine.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], TOOL_SECONDS)
            started = proc.stdout.readline() if ready else b""
            if started.strip() != b"recording":
                raise Failure("timed out after %ds waiting for %s to say \"recording\" (it "
                              "said %r, status %s)" % (TOOL_SECONDS, what, started,
                                                      proc.poll()))
            if play:
                subprocess.run(["paplay", play], check=True, timeout=60)
            try:
                out, err = proc.communicate(timeout=TOOL_SECONDS)
            except subprocess.TimeoutExpired:
                raise Failure("timed out after %ds waiting for %s to end" % (TOOL_SECONDS, what))
        finally:
            end_process(proc)
        fields = out.decode("ascii", "replace").split()
        check(proc.returncode == 0 and len(fields) >= 4 and fields[0] == "level",
              "the recorder reports a level (status %s: %r %r)" % (proc.returncode, fields,
                                                                   err[-300:]))
        return int(fields[1]), int(fields[3])


class EditWindow:
    """The test tool's edit window, in a process of its own."""

    def __init__(self, wine, exe, work, title=EDIT_TITLE, window_class=EDIT_CLASS, deaf=False):
        self.title = title
        name = title.replace(" ", "-")
        self.state_path = os.path.join(work, name + "-state.txt")
        self.out = open(os.path.join(work, name + ".txt"), "wb")
        args = ["edit", windows_path(self.state_path), window_class, title]
        if deaf:
            args.append("deaf")
        self.proc = subprocess.Popen(["wine", exe, *args],
                                     env=wine.env, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT)

        def shown():
            if self.proc.poll() is not None:
                raise Failure("the edit window ended (status %s): %s"
                              % (self.proc.returncode, read_bytes(self.out.name)[-500:]))
            return windows_named(EDIT_TITLE) and self.state()
        wait_for(shown, TOOL_SECONDS, "the window %r and its first state file" % title,
                 step=0.3)
        self.window = windows_named(title)[0]

    def state(self):
        """{"text": str, "escapes": int, "focus": int, "enters": int, "before": str (the
        text when the last Enter came)}, or None before the first write."""
        data = read_bytes(self.state_path).decode("ascii", "replace")
        # "text " with nothing after it is an empty text.
        fields = dict(line.split(" ", 1) for line in data.splitlines() if " " in line)
        if not {"text", "escapes", "focus", "enters", "before"} <= set(fields):
            return None
        return {"text": bytes.fromhex(fields["text"]).decode("utf-8"),
                "escapes": int(fields["escapes"]), "focus": int(fields["focus"]),
                "enters": int(fields["enters"]),
                "before": bytes.fromhex(fields["before"]).decode("utf-8")}

    def text(self):
        return self.state()["text"]

    def focus(self):
        def focused():
            xdotool("windowactivate", "--sync", self.window)
            return xdotool("getwindowfocus", "getwindowname").stdout.strip() == self.title
        wait_for(focused, 20, "the window %r to take the focus" % self.title, step=0.5)
        time.sleep(0.3)  # Wine's foreground window follows the X focus

    def stop(self):
        end_process(self.proc, grace=10)
        self.out.close()


class Dictations:
    """Vocarra.exe with the test speech model, the edit window and the clipboard."""

    def __init__(self, wine, package, data, work, tool, edit):
        self.wine = wine
        self.package = package
        self.data = data
        self.tool = tool
        self.edit = edit
        self.work = work
        self.log_path = os.path.join(data, "vocarra.log")
        self.history_path = os.path.join(data, "history.json")
        # The log holds the earlier runs of the program too.
        self.start_mark = len(self.log())
        self.out = open(os.path.join(work, "vocarra-exe-dictation.txt"), "wb")
        self.proc = subprocess.Popen(["wine", os.path.join(package, "Vocarra.exe")],
                                     env=wine.env, cwd=package, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.STDOUT)
        self.speech = os.path.join(work, "dictation.wav")
        subprocess.run(["espeak-ng", "-w", self.speech, SPEECH], check=True, timeout=60)

    def log(self):
        return read_bytes(self.log_path).decode("utf-8", "replace")

    def _alive(self, what):
        if self.proc.poll() is not None:
            raise Failure("Vocarra.exe ended (status %s) while waiting for %s: %s"
                          % (self.proc.returncode, what, self.log()[-1500:]))

    def wait_log(self, text, seconds, mark, what):
        def seen():
            self._alive(what)
            return text in self.log()[mark:]
        wait_for(seen, seconds, what)

    def history(self):
        raw = read_bytes(self.history_path)
        if not raw:
            return []
        try:
            return json.loads(raw.decode("utf-8"))
        except ValueError as e:
            raise Failure("history.json does not parse: %s" % e)

    def wait_loaded(self):
        def loaded():
            self._alive("the model and the hotkey")
            log = self.log()[self.start_mark:]
            return "Whisper loaded" in log and "Hotkey set: ctrl+alt" in log
        wait_for(loaded, LOAD_SECONDS, "\"Whisper loaded\" and \"Hotkey set: ctrl+alt\" in "
                 "this run's log")

    def wait_listening(self, mark, how):
        """Waits for the recording `how` started; a microphone error fails at once."""
        def listening():
            self._alive("\"Listening\"")
            tail = self.log()[mark:]
            if "Mic error:" in tail:
                raise Failure("%s: the microphone failed: %s"
                              % (how, tail[tail.find("Mic error:"):].splitlines()[0]))
            return "Listening" in tail
        wait_for(listening, LISTEN_SECONDS, "a recording started by %s (\"Listening\" in the "
                 "log)" % how)
        time.sleep(0.3)  # the stream is open

    def play(self):
        subprocess.run(["paplay", self.speech], check=True, timeout=60)

    def wait_finished(self, mark, how):
        def finished():
            self._alive("the dictation to finish")
            tail = self.log()[mark:]
            return ("Cleaned in " in tail or "Nothing heard" in tail or
                    "Paste failed:" in tail)
        wait_for(finished, FINISH_SECONDS, "the %s dictation to finish (\"Cleaned in\" or "
                 "\"Nothing heard\" in the log)" % how)
        tail = self.log()[mark:]
        check("Nothing heard" not in tail,
              "%s: the played speech is heard (no \"Nothing heard\")" % how)
        check("Heard (" in tail, "%s: the log holds \"Heard (...s): ...\" (%r)"
              % (how, tail[tail.find("Heard ("):].splitlines()[0] if "Heard (" in tail
                 else tail[-300:]))
        check("Paste failed:" not in tail, "%s: the paste went out (%r)" % (how, tail[-400:]))
        return tail

    def check_landed(self, mark, how, typed_before, entries_before, image, window=None,
                     enter=False):
        """A finished dictation: its record, its text in the edit window (`window`, the
        first one when None), its paste read by that window, one Enter after the text when
        `enter`, else none, and the clipboard put back."""
        window = window or self.edit
        enters = window.state()["enters"]
        def one_more():
            h = self.history()
            return h if len(h) == len(entries_before) + 1 else None
        h = wait_for(one_more, HISTORY_SECONDS, "the %s dictation's entry in "
                     "%%APPDATA%%\\Vocarra\\history.json" % how)
        entry = h[-1]
        check(h[:-1] == entries_before, "%s: the earlier history entries are kept" % how)
        check(set(entry) >= {"time", "raw", "clean", "seconds", "mode"} and
              entry["mode"] == "fast" and entry["raw"].strip() != "" and
              entry["clean"].strip() != "",
              "%s: the entry has its time, a raw and a clean text and mode \"fast\" (%r)"
              % (how, entry))
        print("  raw:   %r\n  clean: %r" % (entry["raw"], entry["clean"]), flush=True)
        # The multi-line edit control keeps a line end as CR LF, and an Enter makes one.
        pasted = typed_before + entry["clean"].replace("\r\n", "\n").replace("\n", "\r\n")
        wanted = pasted + ("\r\n" if enter else "")
        try:
            wait_for(lambda: window.text() == wanted, PASTE_SECONDS,
                     "the clean text in the edit window")
        except Failure:
            pass
        check(window.text() == wanted, "%s: the edit window got exactly the clean text%s "
              "(got %r, want %r)" % (how, " and then an Enter" if enter else "", window.text(),
                                     wanted))
        self.wait_log("Paste read by its target", PASTE_SECONDS, mark,
                      "\"Paste read by its target\" (the delayed rendering answered)")
        tail = self.log()[mark:]
        check("Paste not confirmed" not in tail, "%s: the paste is confirmed" % how)
        if enter:
            self.wait_log("Sent return after the paste", PASTE_SECONDS, mark,
                          "\"Sent return after the paste\"")
            state = window.state()
            check(state["enters"] == enters + 1 and state["before"] == pasted,
                  "%s: one Enter, once the text was in (%d Enters, the text then %r)"
                  % (how, state["enters"] - enters, state["before"]))
        # The old contents go back 250 ms after the read; a read now cannot be the paste's.
        time.sleep(0.5)
        want = (CLIPBOARD_TEXT, image)
        try:
            wait_for(lambda: self.tool.clipboard() == want, RESTORE_SECONDS,
                     "the old clipboard to come back", step=0.5)
        except Failure:
            pass
        got = self.tool.clipboard()
        check(got == want, "%s: the clipboard holds its old text and image again (got %r)"
              % (how, got))
        if not enter:
            check(window.state()["enters"] == enters and
                  "Sent return after the paste" not in self.log()[mark:],
                  "%s: no Enter after the paste (its window's own entry turns it off)" % how)

    def start(self, window=None):
        """Ready for a dictation: the edit window (or `window`) focused, the clipboard
        known."""
        window = window or self.edit
        window.focus()
        self.tool.set_clipboard(CLIPBOARD_TEXT, self.image)
        window.focus()
        return len(self.log()), window.text(), self.history()

    def check_enter(self, window):
        """A tap's dictation into `window`, whose program "Press Enter after pasting" is
        on for: the text, then one Enter."""
        mark, typed, entries = self.start(window)
        tap_hotkey()
        self.wait_listening(mark, "CTRL+ALT tapped")
        self.play()
        time.sleep(0.5)
        tap_hotkey()
        self.wait_finished(mark, "Enter after the paste")
        self.check_landed(mark, "Enter after the paste", typed, entries, self.image,
                          window=window, enter=True)
        time.sleep(AFTER_DICTATION)

    def check_unconfirmed(self, window):
        """A dictation into `window`, which ignores pastes: not confirmed, so no Enter,
        though it is on for that window."""
        mark, typed, entries = self.start(window)
        enters = window.state()["enters"]
        tap_hotkey()
        self.wait_listening(mark, "CTRL+ALT tapped")
        self.play()
        time.sleep(0.5)
        tap_hotkey()
        self.wait_finished(mark, "unconfirmed paste")
        self.wait_log("Paste not confirmed", PASTE_SECONDS, mark,
                      "\"Paste not confirmed\" (the window never read the text)")
        # An Enter would go out 250 ms after a read, long before the 1.5 s wait ended.
        time.sleep(1.0)
        state = window.state()
        check(state["enters"] == enters and state["text"] == typed and
              "Sent return after the paste" not in self.log()[mark:],
              "unconfirmed paste: no Enter and no text (%d Enters, text %r)"
              % (state["enters"] - enters, state["text"]))
        time.sleep(AFTER_DICTATION)

    def check_tap(self):
        mark, typed, entries = self.start()
        tap_hotkey()
        self.wait_listening(mark, "CTRL+ALT tapped")
        self.play()
        time.sleep(0.5)
        tap_hotkey()
        self.wait_finished(mark, "tap")
        self.check_landed(mark, "tap", typed, entries, self.image)
        time.sleep(AFTER_DICTATION)

    def order(self, argument):
        """Vocarra.exe ARGUMENT, a second start that hands the running copy an order over
        its named pipe; checks it ended with status 0."""
        try:
            r = subprocess.run(["wine", os.path.join(self.package, "Vocarra.exe"), argument],
                               env=self.wine.env, cwd=self.package, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("Vocarra.exe %s did not end within 60 s" % argument)
        check(r.returncode == 0, "Vocarra.exe %s is delivered (status %s)"
              % (argument, r.returncode))

    def check_orders(self):
        """A whole dictation by two Vocarra.exe --toggle, then one thrown away by --cancel."""
        mark, typed, entries = self.start()
        self.order("--toggle")
        self.wait_listening(mark, "Vocarra.exe --toggle")
        self.play()
        time.sleep(0.5)
        self.order("--toggle")
        self.wait_finished(mark, "--toggle")
        self.check_landed(mark, "--toggle", typed, entries, self.image)
        time.sleep(AFTER_DICTATION)
        mark, typed, entries = self.start()
        self.order("--toggle")
        self.wait_listening(mark, "Vocarra.exe --toggle")
        self.order("--cancel")
        self.wait_log("Cancelled", LISTEN_SECONDS, mark, "\"Cancelled\" after --cancel")
        time.sleep(CANCEL_QUIET)
        check(self.history() == entries, "--cancel: no history entry")
        time.sleep(AFTER_DICTATION)

    def check_escape(self):
        mark, typed, entries = self.start()
        escapes = self.edit.state()["escapes"]
        tap_hotkey()
        self.wait_listening(mark, "CTRL+ALT tapped")
        self.play()
        check(xdotool("key", "Escape").returncode == 0, "xdotool sends Escape")
        self.wait_log("Cancelled", LISTEN_SECONDS, mark, "\"Cancelled\" after Escape")
        time.sleep(CANCEL_QUIET)
        tail = self.log()[mark:]
        check(not any(t in tail for t in ("Heard (", "Nothing heard", "Cleaned in ")),
              "escape: nothing was transcribed or cleaned (%r)" % tail[-300:])
        check(self.edit.text() == typed, "escape: nothing typed (%r)" % self.edit.text())
        check(self.history() == entries, "escape: no history entry")
        got = self.tool.clipboard()
        check(got == (CLIPBOARD_TEXT, self.image), "escape: the clipboard untouched (%r)"
              % (got,))
        check(self.edit.state()["escapes"] == escapes + 1,
              "escape: the edit window still got its Escape (the key is watched, not taken)")
        time.sleep(AFTER_DICTATION)

    def check_hold(self):
        mark, typed, entries = self.start()
        check(xdotool("keydown", "ctrl", "keydown", "alt").returncode == 0,
              "xdotool holds CTRL+ALT down")
        try:
            self.wait_listening(mark, "CTRL+ALT held")
            self.play()
            focused = xdotool("getwindowfocus", "getwindowname").stdout.strip()
            check(focused == self.edit.title, "hold: the edit window kept the focus (%r)" % focused)
        finally:
            xdotool("keyup", "alt", "keyup", "ctrl")
        tail = self.wait_finished(mark, "hold")
        check(tail.count("Listening") == 1, "hold: one recording, ended by letting go")
        self.check_landed(mark, "hold", typed, entries, self.image)
        time.sleep(AFTER_DICTATION)

    def stop(self):
        end_process(self.proc, grace=10)
        self.out.close()


def tap_hotkey():
    check(xdotool("keydown", "ctrl", "keydown", "alt", "keyup", "alt", "keyup",
                  "ctrl").returncode == 0, "xdotool taps CTRL+ALT")


def check_rig_sound(tool, work):
    """Sound played into the null sink reaches a Windows program through Wine's driver:
    a fault here is the rig's, not the program's."""
    peak, samples = tool.level(1000)
    check(samples > 0 and peak < SOUND_PEAK, "the microphone under Wine records silence as "
          "silence (peak %d in %d samples)" % (peak, samples))
    speech = os.path.join(work, "rig-speech.wav")
    subprocess.run(["espeak-ng", "-w", speech, "testing the microphone"], check=True,
                   timeout=60)
    peak, samples = tool.level(4000, play=speech)
    check(peak >= SOUND_PEAK, "speech played into the null sink reaches a Windows program "
          "through winepulse (peak %d in %d samples)" % (peak, samples))


def check_dictations(wine, package, data, model, work):
    """Every dictation check, in the prefix of `wine` whose %APPDATA%\\Vocarra is `data`."""
    exe = build_tool(work)
    tool = Tool(wine, exe)
    check_rig_sound(tool, work)
    os.makedirs(os.path.join(data, "models"), exist_ok=True)
    shutil.copyfile(model, os.path.join(data, "models", WHISPER_FILE))
    # Enter after pasting into the tool's windows (by its program's name, in other letters),
    # but not into the first edit window (by its window class).
    write_settings(data, "fast", enter_after_paste_for={
        EDIT_CLASS.lower(): False, "Vocarra-Wine-Tool": True})
    # What a run killed while other sound was lowered left behind.
    record = os.path.join(data, "lowered_sound.json")
    with open(record, "w", encoding="utf-8") as f:
        json.dump([{"stream": "a session of an earlier run", "pid": "4242",
                    "original": [0.8], "lowered": [0.24]}], f)
    windows = [EditWindow(wine, exe, work)]
    run = None
    try:
        windows.append(EditWindow(wine, exe, work, ENTER_TITLE, ENTER_CLASS))
        windows.append(EditWindow(wine, exe, work, DEAF_TITLE, DEAF_CLASS, deaf=True))
        run = Dictations(wine, package, data, work, tool, windows[0])
        run.image = tool.test_image()
        run.wait_loaded()
        wait_for(lambda: not os.path.exists(record), LOAD_SECONDS,
                 "the record of lowered sound to be read and removed at the start")
        run.check_tap()
        sound = [line for line in run.log()[run.start_mark:].splitlines() if "Sound:" in line]
        print("  the ducker under Wine: %r" % sound, flush=True)
        run.check_escape()
        run.check_hold()
        run.check_orders()
        run.check_enter(windows[1])
        run.check_unconfirmed(windows[2])
        check(run.proc.poll() is None, "Vocarra.exe is still running after the dictations")
        entries = run.history()
        check(len(entries) == 5 and all(e["mode"] == "fast" for e in entries),
              "history.json holds the tap's, the hold's, --toggle's and the two Enter checks' "
              "dictations, the cancelled ones not (%d entries)" % len(entries))
    except Failure:
        if run:
            print("--- vocarra.log (end)\n" + run.log()[-3000:], flush=True)
        raise
    finally:
        if run:
            run.stop()
        for window in windows:
            window.stop()
