"""What the whole-program tests share: the test window, the program under test, the
files it keeps, the clipboard and the hotkey, all on the rigs started by
scripts/with-rigs.sh (an X display with a window manager, a PulseAudio virtual
microphone)."""

import json
import os
import pty
import shutil
import subprocess
import tempfile
import threading
import time
import traceback
import tty

# A test that cannot run here exits 77, which CTest reports as skipped. With
# VOCARRA_REQUIRE_ALL=1 (set by CI) every rig must be there, and a skip is a failure.
SKIP_STATUS = 77
REQUIRE_ALL = os.environ.get("VOCARRA_REQUIRE_ALL") == "1"


def skip(why):
    """Says why the test cannot run here; returns the exit status for it."""
    print("skipped: " + why, flush=True)
    if REQUIRE_ALL:
        print("FAILED: VOCARRA_REQUIRE_ALL=1 is set, so a skip is a failure", flush=True)
        return 1
    return SKIP_STATUS

# Names the program looks for in its models folder. The generated test model stands in
# for a speech model without a pinned size and checksum (base.en has them).
WHISPER_NAME = "tiny.en"
WHISPER_FILE = "ggml-tiny.en-q8_0.bin"
LLM_FILE = "qwen2.5-1.5b-instruct-q4_k_m.gguf"

CLIPBOARD_TEXT = "clipboard text from before the dictation 42"

# About 20 s of speech at espeak-ng's default rate: long enough for two 8 s chunks to be
# cut while recording.
LONG_SPEECH = (
    "Good morning everyone. This is a longer dictation for the whole program test. "
    "We are going to talk for a while so that the recording is cut into several "
    "pieces while it is still running. The weather today is cloudy with some sun in "
    "the afternoon, and the meeting about the quarterly numbers starts at ten. "
    "Please send the report to the team before lunch. Thank you and goodbye."
)
SHORT_SPEECH = "And here is a second short note right after the first one."


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)
    print("ok:", what, flush=True)


def run_checks(*checks):
    """Runs the checks in order; the exit status of the test: 0, or 1 at the first failure
    (said on standard output)."""
    try:
        for c in checks:
            c()
    except Failure as e:
        print("FAIL:", e, flush=True)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    return 0


def read_text(path):
    """A text file as it is now; empty while it does not exist."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for(pred, timeout, what, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    raise Failure("timed out after %.0fs waiting for %s" % (timeout, what))


class KeyWindow:
    """The test window; collects the lines it reports."""

    def __init__(self, exe, env):
        self.proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: "shown" in self.snapshot(), 30, "the test window")

    def _read(self):
        # A text may hold line ends of its own: a line that is no report of the window
        # continues the text before it. Only "\n" ends a line; "\r" stays in the text.
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace")[:-1] if raw.endswith(b"\n") else \
                raw.decode("utf-8", "replace")
            with self.lock:
                known = line in ("shown", "focus") or line.startswith(("text ", "press "))
                if not known and self.lines and self.lines[-1].startswith("text "):
                    self.lines[-1] += "\n" + line
                else:
                    self.lines.append(line)

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def text(self):
        texts = [l[5:] for l in self.snapshot() if l.startswith("text ")]
        return texts[-1] if texts else ""

    def focus(self, env, timeout=30):
        """Makes the test window the active one and waits until it has the keyboard focus.
        The request goes again every 2 s: a window manager busy with another window may
        pass over one, and a loaded machine may take seconds to carry one out."""
        def run(args, limit):
            try:
                return subprocess.run(["xdotool"] + args, env=env, capture_output=True,
                                      text=True, timeout=limit).stdout.strip()
            except subprocess.TimeoutExpired:
                return ""

        def focused():
            return run(["getwindowfocus", "getwindowname"], 5) == "vocarra key window"

        def active():
            if focused():
                return True
            run(["search", "--name", "^vocarra key window$", "windowactivate", "windowfocus"], 10)
            end = time.monotonic() + 2
            while time.monotonic() < end:
                if focused():
                    return True
                time.sleep(0.05)
            return False
        wait_for(active, timeout, "the test window to take the focus", step=0)

    def stop(self):
        end_process(self.proc)


def end_process(proc, grace=5):
    """Ends `proc` if it still runs: asked first, killed after `grace` seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


class Program:
    """The program under test. Its standard output (the log lines too) goes to its own
    file, which stays readable when the data folder is not. The program writes its log
    lines there only when its standard output is a terminal, as when a person starts it
    from one: it is given a pseudo-terminal, and what arrives is copied to the file.
    `prefix` goes before the program's path (to run it in a namespace of its own)."""

    def __init__(self, exe, env, data, out_path, prefix=()):
        self.log_path = os.path.join(data, "vocarra.log")
        self.out_path = out_path
        self.out = open(out_path, "ab")
        self.out_start = self.out.tell()
        master, slave = pty.openpty()
        tty.setraw(slave)  # the bytes as written: no CR added before each line end
        try:
            self.proc = subprocess.Popen(list(prefix) + [exe], env=env, stdin=subprocess.DEVNULL,
                                         stdout=slave, stderr=slave)
        except BaseException:
            os.close(master)
            raise
        finally:
            os.close(slave)
        self.copier = threading.Thread(target=self._copy, args=(master,), daemon=True)
        self.copier.start()

    def _copy(self, master):
        # Ends when every holder of the terminal has closed it (EIO) or the file is closed.
        try:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                self.out.write(chunk)
                self.out.flush()
        except ValueError:
            pass  # the file was closed by stop()
        finally:
            os.close(master)

    def log(self):
        return read_text(self.log_path)

    def output(self):
        """What this run printed."""
        with open(self.out_path, "rb") as f:
            f.seek(self.out_start)
            return f.read().decode("utf-8", "replace")

    def wait_log(self, text, timeout, since=0, source=None):
        source = source or self.log
        def seen():
            if text in source()[since:]:
                return True
            if self.proc.poll() is not None:
                raise Failure("the program ended (status %s) while waiting for %r"
                              % (self.proc.returncode, text))
            return False
        wait_for(seen, timeout, repr(text) + " in the log")

    def wait_output(self, text, timeout, since=0):
        self.wait_log(text, timeout, since, self.output)

    def stop(self):
        end_process(self.proc)
        self.copier.join(5)
        self.out.close()


def print_failure_context(data, window=None):
    """After a failed run: the end of the program's log and the test window's last lines."""
    p = os.path.join(data, "vocarra.log")
    if os.path.exists(p):
        print("--- vocarra.log")
        print(open(p, encoding="utf-8", errors="replace").read()[-4000:])
    if window is not None:
        print("--- test window lines:", window.snapshot()[-20:])


def make_data_folder(whisper_model):
    """A temporary folder holding the data folder "Vocarra" with the test speech model in
    its models folder; returns (the temporary folder, the data folder, the history file,
    the program's environment)."""
    work = tempfile.mkdtemp(prefix="vocarra-e2e-")
    data = os.path.join(work, "Vocarra")
    models = os.path.join(data, "models")
    os.makedirs(models)
    shutil.copyfile(whisper_model, os.path.join(models, WHISPER_FILE))
    return work, data, os.path.join(data, "history.json"), program_env(work)


def history(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    try:
        return json.loads(data.decode("utf-8"))  # strict: the file must be UTF-8
    except ValueError as e:  # UnicodeDecodeError is one
        raise Failure("history.json does not parse: %s" % e)


def clipboard(env):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, timeout=5,
                       capture_output=True)
    return r.stdout.decode("utf-8", "replace")


def set_clipboard(env, text):
    # xclip stays behind as the clipboard owner; its output must not be captured.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5)
    wait_for(lambda: clipboard(env) == text, 5, "the clipboard to hold the known text")


def clipboard_back(env, text=CLIPBOARD_TEXT, timeout=20):
    """Whether the clipboard holds `text` again within `timeout` seconds: the program puts
    the user's clipboard back about 0.8 s after the paste, later on a loaded machine."""
    try:
        wait_for(lambda: clipboard(env) == text, timeout, "the clipboard to hold %r" % text)
        return True
    except Failure as e:
        print(e, "; it holds %r" % clipboard(env), flush=True)
        return False


def tap_hotkey(env):
    subprocess.run(["xdotool", "keydown", "ctrl", "keydown", "alt", "keyup", "alt",
                    "keyup", "ctrl"], env=env, check=True, timeout=5)


# The program takes no tap within 0.8 s of the one before (DEBOUNCE_SECONDS in
# engine/recorder.cpp), on its own clock: the start of a recording comes at least this long
# after the last recording's stop, with room for a stop that a loaded machine handled late.
TAP_SPACING = 1.5
_last_stop = [0.0]


def record(prog, env, wav, mark, source=None, after=0.3, tap=tap_hotkey):
    """Taps the hotkey (TAP_SPACING after the last recording's stop), plays `wav` into the
    microphone once "Listening" is in the log past `mark` (or in `source()`), and taps
    again `after` seconds after the end (at least a second after the first tap). `tap(env)`
    is the tap."""
    time.sleep(max(0.0, _last_stop[0] + TAP_SPACING - time.monotonic()))
    tap(env)
    prog.wait_log("Listening", 20, mark, source)
    time.sleep(0.3)  # the stream is open
    started = time.monotonic()
    subprocess.run(["paplay", wav], env=env, check=True, timeout=60)
    time.sleep(max(0.0, 1.0 - (time.monotonic() - started)) + after)
    tap(env)
    _last_stop[0] = time.monotonic()


def dictate(prog, window, env, wav, hist_path, mode, pending=0, tap=tap_hotkey):
    """One dictation, which must be heard, recorded and pasted; returns True. `pending`
    entries whose save failed earlier reach the file together with this one. `tap(env)`
    taps the hotkey (or stands in for it)."""
    before = history(hist_path)
    typed_before = window.text()
    mark = len(prog.log())
    window.focus(env)
    set_clipboard(env, CLIPBOARD_TEXT)

    record(prog, env, wav, mark, tap=tap)

    def finished():
        tail = prog.log()[mark:]
        return "Cleaned in " in tail or "Nothing heard" in tail
    wait_for(finished, 120, "the finishing run to end")
    tail = prog.log()[mark:]
    check("Listening" in tail, "%s: the log holds \"Listening\"" % mode)

    # Speech was played: the generated speech model hears words in it (the same ones each
    # time), so a dictation that heard nothing is a fault of the recording or the recogniser.
    check("Nothing heard" not in tail, "%s: speech was played and something was heard" % mode)

    check("Heard (" in tail and "s): " in tail, "%s: the log holds \"Heard (...s): ...\"" % mode)
    check("Cleaned in " in tail and ", total " in tail,
          "%s: the log holds \"Cleaned in ...s, total ...s\"" % mode)
    after = wait_for(lambda: (lambda h: h if len(h) == len(before) + 1 + pending else None)(
        history(hist_path)), 10, "the new history entry")
    entry = after[-1]
    check(after[:len(before)] == before, "%s: earlier history entries kept as they were" % mode)
    check(set(entry) >= {"time", "raw", "clean", "seconds", "mode"},
          "%s: the entry has time, raw, clean, seconds, mode" % mode)
    check(entry["mode"] == mode, "%s: the entry's mode is %r" % (mode, mode))
    check(isinstance(entry["raw"], str) and entry["raw"].strip() != "",
          "%s: the entry's raw text is not empty" % mode)
    print("  raw:   %r\n  clean: %r" % (entry["raw"], entry["clean"]), flush=True)

    expected = typed_before + entry["clean"]
    # The paste reaches the window shortly after the record.
    try:
        wait_for(lambda: window.text() == expected, 20, "the pasted text")
    except Failure:
        pass
    check(window.text() == expected,
          "%s: the window received exactly the recorded clean text (got %r, want %r)"
          % (mode, window.text(), expected))

    check(clipboard_back(env), "%s: the clipboard holds its earlier text" % mode)
    return True



def write_settings(data, mode, **extra):
    settings = {
        "disclaimer_accepted": True,
        "cleanup_mode": mode,
        "sounds": True,
        "whisper_model": WHISPER_NAME,
        "hotkey": "ctrl+alt",
    }
    settings.update(extra)
    with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)


def missing_rigs():
    """Why the whole-program tests cannot run here, or None when they can."""
    why = None
    if not os.environ.get("DISPLAY") or not os.environ.get("VOCARRA_TEST_PULSE"):
        why = "needs DISPLAY and VOCARRA_TEST_PULSE (run under scripts/with-rigs.sh)"
    else:
        missing = [t for t in ("xdotool", "xclip", "espeak-ng", "paplay", "wmctrl")
                   if not shutil.which(t)]
        if missing:
            why = "missing " + ", ".join(missing)
    return why


def program_env(work):
    """The environment for the program: its data folder under `work` and a model hub that
    refuses at once."""
    env = dict(os.environ)
    env["APPDATA"] = work
    env["HF_ENDPOINT"] = "http://127.0.0.1:9"
    # The models here are generated stand-ins under the real names: their pins are left
    # out, and a download must still match the checksum the (stand-in) hub declares.
    env["VOCARRA_TEST_UNPINNED"] = "1"
    for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
              "all_proxy"):
        env.pop(k, None)
    return env


def speak(path, text):
    subprocess.run(["espeak-ng", "-w", path, text], check=True, timeout=60)
    import wave
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()
