#!/usr/bin/env python3
"""Faults the real program must survive, each with the program still answering and no
data lost: the data folder turning read-only or full mid-run, damaged files at start, no
sound device until later, model downloads cut off, answered with a web page or left
cut short, a cleanup model that does not load, "Quit" in the middle of a dictation, and
the process killed while it saves its history.

    faults_e2e.py VOCARRA KEY_WINDOW WHISPER_TEST_MODEL VOCARRA_CLI [SCENARIO...]

The read-only and full-disk cases need mounts of their own: the script runs itself again
in a private mount namespace (unshare) and skips only those cases where that is refused.
Exit status 77 (skipped) without an X display or the PulseAudio rig.
"""

import hashlib
import http.server
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from rig import (skip, CLIPBOARD_TEXT, LLM_FILE, LONG_SPEECH, SHORT_SPEECH, WHISPER_FILE,
                 WHISPER_NAME, Failure, KeyWindow, Program, check, clipboard_back, dictate,
                 history, program_env, record, missing_rigs, set_clipboard, speak, tap_hotkey,
                 wait_for, write_settings)

NS_MARK = "VOCARRA_FAULTS_IN_NAMESPACE"
# The cases run again inside the namespace; ctest gives the whole test 900 s. They take
# about 140 s on a quiet machine and 220 s with two processors kept busy by other work
# (tests/e2e/CMakeLists.txt, docs/test-checks.md): the limit is for a hung case.
CASES_TIMEOUT = 870


class Skip(Exception):
    pass


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=30, **kw)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Case:
    """One scenario's data folder, program runs and checks."""

    def __init__(self, t, name):
        self.t = t
        self.name = name
        self.work = tempfile.mkdtemp(prefix="vocarra-fault-%s-" % name)
        self.data = os.path.join(self.work, "Vocarra")
        self.models = os.path.join(self.data, "models")
        self.hist = os.path.join(self.data, "history.json")
        self.settings = os.path.join(self.data, "settings.json")
        self.env = program_env(self.work)
        self.out = os.path.join(self.work, "stdout.txt")
        self.prog = None
        self.mounts = []
        self.prefix = ()  # before the program's path: a namespace of its own

    def make_data(self, model=True, mode="fast", **settings):
        os.makedirs(self.models, exist_ok=True)
        if model:
            shutil.copyfile(self.t.whisper_model, os.path.join(self.models, WHISPER_FILE))
        write_settings(self.data, mode, **settings)

    def start(self, ready=True):
        self.prog = Program(self.t.vocarra, self.env, self.data, self.out, self.prefix)
        if ready:
            self.wait_ready()
        return self.prog

    def wait_ready(self, timeout=120):
        self.prog.wait_output("Whisper loaded: " + WHISPER_NAME, timeout)
        self.prog.wait_output("Hotkey set:", 30)

    def dictate(self, wav=None, mode="fast", pending=0):
        return dictate(self.prog, self.t.window, self.env, wav or self.t.short_wav, self.hist,
                       mode, pending)

    def alive(self, what):
        check(self.prog.proc.poll() is None, "%s: the program is still running" % what)

    def mount(self, *args):
        run(["mount"] + list(args))

    def cleanup(self):
        if self.prog:
            self.prog.stop()
        for m in reversed(self.mounts):
            subprocess.run(["umount", "-l", m], stderr=subprocess.DEVNULL, timeout=30)
        shutil.rmtree(self.work, ignore_errors=True)

    def dump(self):
        if self.prog:
            print("--- program output (last 3000 characters)")
            print(self.prog.output()[-3000:])
        for name in ("settings.json", "history.json"):
            b = read_bytes(os.path.join(self.data, name))
            if b is not None:
                print("---", name, b[:1500])


# ---------------------------------------------------------------------------------------
# The data folder


def case_read_only_folder(c):
    """The data folder turns read-only mid-run: the dictation is still typed, the failed
    save is reported, and the entry reaches the file once the folder is writable again."""
    c.t.need_mounts()
    c.make_data()
    os.makedirs(c.data, exist_ok=True)
    c.mount("--bind", c.data, c.data)
    c.mounts.append(c.data)
    c.start()

    c.mount("-o", "remount,bind,ro", c.data)
    mark = len(c.prog.output())
    typed_before = c.t.window.text()
    landed = _dictate_unsaved(c, mark)
    check(landed != "", "read-only: the dictation was typed")
    check(read_bytes(c.hist) is None, "read-only: nothing could be written")

    c.mount("-o", "remount,bind,rw", c.data)
    check(c.dictate(pending=1), "writable again: the next dictation lands")
    h = history(c.hist)
    check(len(h) == 2 and typed_before + h[0]["clean"] + h[1]["clean"] == c.t.window.text(),
          "writable again: both entries are in the file, in order, as typed")
    c.alive("read-only")


def _dictate_unsaved(c, mark):
    """A dictation whose history save fails; returns the text typed."""
    window, env = c.t.window, c.env
    typed_before = window.text()
    window.focus(env)
    set_clipboard(env, CLIPBOARD_TEXT)
    record(c.prog, env, c.t.short_wav, mark, c.prog.output, after=0.5)
    c.prog.wait_output("Couldn't save history:", 60, mark)
    out = c.prog.output()[mark:]
    check("Cleaned in " in out, "the finishing run ended")
    wait_for(lambda: window.text() != typed_before, 20, "the pasted text")
    check(clipboard_back(env), "the clipboard holds its earlier text")
    return window.text()[len(typed_before):]


def case_full_disk(c):
    """A full disk: history.json is never left truncated or empty, and the entries that
    could not be saved reach it once there is room again."""
    c.t.need_mounts()
    os.makedirs(c.data)
    size_kb = os.path.getsize(c.t.whisper_model) // 1024 + 1024
    c.mount("-t", "tmpfs", "-o", "size=%dk" % size_kb, "tmpfs", c.data)
    c.mounts.append(c.data)
    c.make_data()
    old = [{"time": "2026-01-0%d 10:00" % (i + 1), "raw": "entry %d " % i + "x" * 3000,
            "clean": "Entry %d." % i, "seconds": 1.5, "mode": "fast"} for i in range(5)]
    with open(c.hist, "w", encoding="utf-8") as f:
        json.dump(old, f)
    old_bytes = read_bytes(c.hist)
    c.start()

    filler = os.path.join(c.data, "filler")
    with open(filler, "wb") as f:
        try:
            while True:
                f.write(b"\0" * 65536)
                f.flush()
        except OSError:
            pass
    mark = len(c.prog.output())
    _dictate_unsaved(c, mark)
    check(read_bytes(c.hist) == old_bytes, "full disk: history.json is left as it was")
    check(not os.path.exists(c.hist + ".tmp"), "full disk: no partial file takes room")

    os.remove(filler)
    check(c.dictate(pending=1), "room again: the next dictation lands")
    h = history(c.hist)
    check(len(h) == 7 and h[:5] == old, "room again: the old entries and both new ones")
    c.alive("full disk")


def case_damaged_files_at_start(c):
    """Damaged settings and history at start: defaults are used (so the agreement is asked
    for again), the damaged files are kept beside, and the program starts."""
    c.make_data()
    bad_settings = b'{"disclaimer_accepted": true, "cleanup_mode": "fa'
    bad_history = b'[{"time": "2026-01-01 10:00", "raw": "\xff\xfe broken'
    with open(c.settings, "wb") as f:
        f.write(bad_settings)
    with open(c.hist, "wb") as f:
        f.write(bad_history)
    c.start(ready=False)
    c.prog.wait_output("- kept as history.json.bad and started from the defaults", 20)
    c.prog.wait_output("- kept as settings.json.bad and started from the defaults", 5)
    wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Before you start$"],
                                    env=c.env, capture_output=True, timeout=5).returncode == 0,
             20, "the agreement window (the defaults are in use)")
    check(read_bytes(c.settings + ".bad") == bad_settings, "the damaged settings are kept")
    check(read_bytes(c.hist + ".bad") == bad_history, "the damaged history is kept")
    c.alive("damaged files")


OTHER_UID = 4242  # owns the file the program must not be able to read


def case_unreadable_history(c):
    """A history.json that exists but cannot be read (another owner, mode 0600): the
    program starts, the dictation is typed, and the file is never saved over; the log
    says so. As root the program runs in a user namespace of its own, where root's
    powers reach only files whose owner is mapped into it."""
    if os.geteuid() == 0:
        c.prefix = ["unshare", "--user", "--map-root-user"]
        probe = subprocess.run(c.prefix + ["true"], capture_output=True, timeout=30)
        if probe.returncode != 0:
            raise Skip("no user namespace for an unreadable file (%s)"
                       % probe.stderr.decode(errors="replace").strip())
    c.make_data()
    stored = json.dumps([{"time": "2026-01-01T10:00:00", "raw": "a", "clean": "A.",
                          "seconds": 1.0, "mode": "fast"}]).encode()
    with open(c.hist, "wb") as f:
        f.write(stored)
    if os.geteuid() == 0:
        os.chown(c.hist, OTHER_UID, OTHER_UID)
        os.chmod(c.hist, 0o600)
    else:
        os.chmod(c.hist, 0)
    before = os.lstat(c.hist)
    c.start(ready=False)
    c.prog.wait_output("Can't read history.json (Permission denied) - not saving over it", 20)
    c.wait_ready()

    window, env = c.t.window, c.env
    for n in (1, 2):
        typed_before = window.text()
        mark = len(c.prog.output())
        window.focus(env)
        set_clipboard(env, CLIPBOARD_TEXT)
        record(c.prog, env, c.t.short_wav, mark, c.prog.output, after=0.5)
        c.prog.wait_output("Can't read history.json - not saving over it\n", 60, mark)
        wait_for(lambda: window.text() != typed_before, 20, "the pasted text")
        typed = window.text()[len(typed_before):]
        check(window.text().startswith(typed_before) and typed.strip() != "" and
              typed != CLIPBOARD_TEXT,
              "dictation %d: typed (%r), and the save over the unreadable file refused"
              % (n, typed))
        # The clipboard is put back after the paste, before the next dictation.
        check(clipboard_back(env), "dictation %d: the clipboard holds its earlier text" % n)
    after = os.lstat(c.hist)
    check((after.st_ino, after.st_uid, after.st_size, after.st_mtime_ns) ==
          (before.st_ino, before.st_uid, before.st_size, before.st_mtime_ns),
          "history.json is the same file, unchanged")
    os.chmod(c.hist, 0o600)
    check(read_bytes(c.hist) == stored, "and holds what it held")
    check(read_bytes(c.hist + ".tmp") is None and read_bytes(c.hist + ".bad") is None,
          "no temporary file and no copy beside it")
    c.alive("unreadable history")


def case_killed_while_saving(c):
    """SIGKILL while the history is being saved: the file always parses, holding either
    the entries before or after the save."""
    c.make_data()
    big = [{"time": "2026-01-01 10:%02d" % (i % 60), "raw": "r%d " % i + "word " * 4000,
            "clean": "c%d" % i, "seconds": 2.0, "mode": "fast"} for i in range(299)]
    with open(c.hist, "w", encoding="utf-8") as f:
        json.dump(big, f)
    tmp = c.hist + ".tmp"
    caught = 0
    for round_ in range(4):
        # A temporary file left by the last round's kill would pass for a save under way.
        if os.path.exists(tmp):
            os.remove(tmp)
        c.start()
        before = len(history(c.hist))
        window, env = c.t.window, c.env
        window.focus(env)
        mark = len(c.prog.output())
        record(c.prog, env, c.t.short_wav, mark, c.prog.output)
        # Kill the moment the save has begun, or a little later.
        delay = random.uniform(0, 0.02) if round_ else 0
        end = time.monotonic() + 60
        while time.monotonic() < end and not os.path.exists(tmp):
            if "Nothing heard" in c.prog.output()[mark:]:
                break
            time.sleep(0.0005)
        time.sleep(delay)
        caught += os.path.exists(tmp)
        c.prog.proc.send_signal(signal.SIGKILL)
        c.prog.proc.wait(10)
        c.prog.out.close()
        h = history(c.hist)  # raises when the file does not parse
        check(isinstance(h, list) and len(h) in (before, min(before + 1, 300)),
              "killed during save %d: history.json parses (%d entries)" % (round_ + 1, len(h)))
        c.prog = None
    print("note: %d of 4 kills landed while the temporary file was being written" % caught)
    # The first kill follows the temporary file's appearance at once: without one kill in
    # the middle of a save, this case has not tested what it is for.
    check(caught >= 1, "at least one kill landed while the history was being saved")


# ---------------------------------------------------------------------------------------
# Sound device


def case_no_sound_device_until_later(c):
    """No sound device at all: "Microphone error: ..." and no tone; once a device exists,
    the next tap records."""
    rt = os.path.join(c.work, "late-pulse")
    os.makedirs(rt, mode=0o700)
    sock = os.path.join(rt, "native")
    c.env["PULSE_SERVER"] = "unix:" + sock
    c.make_data()
    c.start()
    mark = len(c.prog.output())
    tap_hotkey(c.env)
    c.prog.wait_output("Mic error:", 10, mark)
    check("Listening" not in c.prog.output()[mark:], "no device: nothing is recorded")

    conf = os.path.join(rt, "pulse.pa")
    with open(conf, "w") as f:
        f.write("load-module module-native-protocol-unix socket=%s\n"
                "load-module module-null-sink sink_name=late_sink\n"
                "set-default-sink late_sink\nset-default-source late_sink.monitor\n" % sock)
    penv = dict(c.env, PULSE_RUNTIME_PATH=rt, PULSE_STATE_PATH=os.path.join(rt, "state"))
    penv.pop("DBUS_SESSION_BUS_ADDRESS", None)  # a second server on the bus gives up
    pulse = subprocess.Popen(["pulseaudio", "-n", "-F", conf, "--daemonize=no",
                              "--exit-idle-time=-1", "--log-target=file:" + rt + "/log"],
                             env=penv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: subprocess.run(["pactl", "info"], env=penv, capture_output=True,
                                        timeout=5).returncode == 0,
                 10, "the late sound server")
        time.sleep(1.0)  # past the tap debounce
        check(c.dictate(), "a device now: the next tap records and the dictation lands")
    finally:
        c.prog.stop()
        c.prog = None
        pulse.terminate()
        pulse.wait(10)


# ---------------------------------------------------------------------------------------
# Model downloads


class Hub:
    """A stand-in model hub on 127.0.0.1 serving the speech model.

    mode "cut": the first answer stops halfway, later connections are dropped at once;
    "html": a web page instead of the file; "ok": the file, honouring ranges (of the same
    version: If-Range); "nohash": as ok, but without the declared checksum. Like the real
    hub, it declares the file's size and SHA-256 (X-Linked-Size, X-Linked-Etag), and tags
    the file with its ETag."""

    def __init__(self, payload):
        self.payload = payload
        self.etag = '"%s"' % hashlib.sha256(payload).hexdigest()
        self.mode = "ok"
        self.requests = []
        self.answered = 0
        hub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                hub.requests.append((self.path, self.headers.get("Range")))
                if not self.path.endswith("/" + WHISPER_FILE):
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if hub.mode == "html":
                    page = b"<!DOCTYPE html><html><body>Sign in to continue</body></html>"
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(page)))
                    self.end_headers()
                    self.wfile.write(page)
                    return
                if hub.mode == "cut" and hub.answered > 0:
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                start = 0
                rng = self.headers.get("Range")
                if_range = self.headers.get("If-Range")
                if if_range and if_range != hub.etag:
                    rng = None  # another version: the whole file
                if rng and rng.startswith("bytes=") and hub.mode == "ok":
                    start = int(rng[6:].split("-")[0])
                    self.send_response(206)
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (
                        start, len(hub.payload) - 1, len(hub.payload)))
                else:
                    self.send_response(200)
                body = hub.payload[start:]
                self.send_header("Content-Length", str(len(body)))
                self.send_header("ETag", hub.etag)
                if hub.mode != "nohash":
                    self.send_header("X-Linked-Size", str(len(hub.payload)))
                    self.send_header("X-Linked-Etag", hub.etag)
                self.end_headers()
                hub.answered += 1
                if hub.mode == "cut":
                    self.wfile.write(body[:len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def with_hub(c):
    with open(c.t.whisper_model, "rb") as f:
        hub = Hub(f.read())
    c.env["HF_ENDPOINT"] = hub.url
    return hub


def case_download_cut_and_resumed(c):
    """A download cut off midway leaves its part file; the next start resumes it from
    there and loads the model."""
    hub = with_hub(c)
    try:
        c.make_data(model=False)
        model = os.path.join(c.models, WHISPER_FILE)
        part = model + ".part"
        hub.mode = "cut"
        c.start(ready=False)
        c.prog.wait_output("Whisper failed:", 60)
        check(not os.path.exists(model), "cut off: nothing at the final path")
        have = os.path.getsize(part) if os.path.exists(part) else 0
        check(0 < have < len(hub.payload), "cut off: the part file keeps %d bytes" % have)
        c.alive("cut off")
        c.prog.stop()

        hub.mode = "ok"
        hub.requests.clear()
        c.start()
        ranges = [r for p, r in hub.requests if p.endswith(WHISPER_FILE)]
        check(ranges == ["bytes=%d-" % have], "next start: resumed from byte %d (%s)"
              % (have, ranges))
        check(read_bytes(model) == hub.payload and not os.path.exists(part),
              "next start: the whole model is in place")
        check(c.dictate(), "next start: a dictation lands")
    finally:
        hub.close()


def case_download_gives_web_page(c):
    """The hub answers with a web page: the load fails with a clear text, nothing is kept
    as the model, and the program stays up."""
    hub = with_hub(c)
    try:
        c.make_data(model=False)
        hub.mode = "html"
        c.start(ready=False)
        c.prog.wait_output("Whisper failed:", 60)
        out = c.prog.output()
        check("web page" in out, "web page: the failure says what came back")
        check(not os.path.exists(os.path.join(c.models, WHISPER_FILE)) and
              not os.path.exists(os.path.join(c.models, WHISPER_FILE + ".part")),
              "web page: nothing kept as the model")
        mark = len(c.prog.output())
        tap_hotkey(c.env)
        time.sleep(1.0)
        check("Listening" not in c.prog.output()[mark:], "web page: a tap records nothing")
        c.alive("web page")
    finally:
        hub.close()


def case_download_without_checksum(c):
    """The hub declares no checksum for the speech model (and it has no pin here): the
    download is not used, the failure says why, and nothing is kept."""
    hub = with_hub(c)
    try:
        c.make_data(model=False)
        hub.mode = "nohash"
        c.start(ready=False)
        c.prog.wait_output("Whisper failed:", 60)
        check("Whisper failed: no checksum for %s - not used" % WHISPER_FILE
              in c.prog.output(), "no checksum: the failure says why")
        kept = os.listdir(c.models) if os.path.isdir(c.models) else []
        check(not any(n.startswith(WHISPER_FILE) for n in kept),
              "no checksum: nothing kept (%s)" % kept)
        c.alive("no checksum")
    finally:
        hub.close()


def case_model_cut_short_in_place(c):
    """A model file cut short at its final path: it is set aside and fetched again."""
    hub = with_hub(c)
    try:
        c.make_data(model=False)
        model = os.path.join(c.models, WHISPER_FILE)
        with open(model, "wb") as f:
            f.write(hub.payload[:len(hub.payload) // 3])
        c.start()
        check("Speech model unusable, fetching it again:" in c.prog.output(),
              "cut short: the damaged file is reported")
        check(read_bytes(model) == hub.payload, "cut short: the whole model is in place")
        check(read_bytes(model + ".bad") == hub.payload[:len(hub.payload) // 3],
              "cut short: the damaged file is kept beside")
        check(c.dictate(), "cut short: a dictation lands")
    finally:
        hub.close()


# ---------------------------------------------------------------------------------------
# The cleanup model


def case_cleanup_model_fails(c):
    """A cleanup model that does not load: the quick cleanup is typed and the mode stays
    "best"."""
    c.make_data(mode="best")
    with open(os.path.join(c.models, LLM_FILE), "wb") as f:
        f.write(b"GGUF" + bytes(range(256)) * 64)
    c.start()
    c.prog.wait_output("Cleanup model failed to load:", 60)
    check(c.dictate(mode="best"), "failed cleanup model: the dictation lands")
    entry = history(c.hist)[-1]
    quick = c.t.text_pass("fix_spoken_addresses", c.t.text_pass("fast_cleanup", entry["raw"]))
    check(entry["clean"] == quick, "failed cleanup model: the quick cleanup was typed")
    with open(c.settings, encoding="utf-8") as f:
        check(json.load(f)["cleanup_mode"] == "best", "failed cleanup model: mode stays best")
    c.alive("failed cleanup model")


# ---------------------------------------------------------------------------------------
# Quit


def _quit(c):
    run(["wmctrl", "-F", "-c", "Vocarra"], env=c.env)


def _quit_case(c, during):
    c.make_data()
    with open(c.hist, "w", encoding="utf-8") as f:
        json.dump([{"time": "2026-01-01 10:00", "raw": "a", "clean": "A.", "seconds": 1.0,
                    "mode": "fast"}], f)
    settings_before = read_bytes(c.settings)
    c.start()
    window, env = c.t.window, c.env
    window.focus(env)
    mark = len(c.prog.output())
    tap_hotkey(env)
    c.prog.wait_output("Listening", 5, mark)
    player = subprocess.Popen(["paplay", c.t.long_wav], env=env)
    try:
        time.sleep(9.0 if during == "finishing" else 2.0)  # 9 s: a chunk is cut first
        if during == "finishing":
            tap_hotkey(env)
        asked = time.monotonic()
        _quit(c)
        status = c.prog.proc.wait(15)
        took = time.monotonic() - asked
        print("note: the program ended %.1fs after Quit" % took)
        finished = "Cleaned in" in c.prog.output()[mark:]
        if during == "finishing":
            print("note: the finishing run %s before the program ended" % (
                "had ended" if finished else "had not ended"))
    finally:
        player.kill()
        player.wait(10)
    check(status == 0, "quit during %s: exit status 0" % during)
    # Quit ends the process at once, without waiting for a recording or a finishing run;
    # 3 s leave room for the window manager's close request on a loaded machine.
    check(took < 3.0, "quit during %s: the program ended at once (%.1fs)" % (during, took))
    typed = window.text()
    time.sleep(2.0)
    check(window.text() == typed, "quit during %s: nothing typed afterwards" % during)
    h = history(c.hist)
    check(len(h) in (1, 2) and h[0]["clean"] == "A.", "quit during %s: history intact" % during)
    check(len(h) == 1 or (during == "finishing" and finished),
          "quit during %s: a second entry only from a finishing run that ended (%d entries)"
          % (during, len(h)))
    check(read_bytes(c.settings) == settings_before, "quit during %s: settings intact" % during)
    c.prog.out.close()
    c.prog = None


def case_quit_while_recording(c):
    _quit_case(c, "recording")


def case_quit_while_finishing(c):
    _quit_case(c, "finishing")


CASES = [
    case_damaged_files_at_start,
    case_unreadable_history,
    case_read_only_folder,
    case_full_disk,
    case_no_sound_device_until_later,
    case_download_cut_and_resumed,
    case_download_gives_web_page,
    case_download_without_checksum,
    case_model_cut_short_in_place,
    case_cleanup_model_fails,
    case_quit_while_recording,
    case_quit_while_finishing,
    case_killed_while_saving,
]


class Tests:
    def __init__(self, argv):
        self.vocarra, self.key_window, self.whisper_model, self.cli = argv[1:5]
        self.only = argv[5:]
        self.tmp = tempfile.mkdtemp(prefix="vocarra-faults-")
        self.short_wav = os.path.join(self.tmp, "short.wav")
        self.long_wav = os.path.join(self.tmp, "long.wav")
        speak(self.short_wav, SHORT_SPEECH)
        speak(self.long_wav, LONG_SPEECH)
        self.window = None

    def text_pass(self, fn, text):
        r = subprocess.run([self.cli, "text"], input=json.dumps({"fn": fn, "text": text}),
                           capture_output=True, text=True, check=True, timeout=30)
        return json.loads(r.stdout)["result"]

    def need_mounts(self):
        if not os.environ.get(NS_MARK):
            raise Skip("no private mount namespace here")

    def run(self):
        failed, skipped = [], []
        self.window = KeyWindow(self.key_window, program_env(self.tmp))
        try:
            for case in CASES:
                name = case.__name__[5:]
                if self.only and name not in self.only:
                    continue
                print("=== %s" % name, flush=True)
                c = Case(self, name)
                started = time.monotonic()
                try:
                    case(c)
                    print("=== %s passed (%.0fs)" % (name, time.monotonic() - started),
                          flush=True)
                except Skip as e:
                    print("=== %s skipped: %s" % (name, e), flush=True)
                    skipped.append(name)
                except (Failure, Exception) as e:
                    print("FAILED: %s: %s" % (name, e), flush=True)
                    if not isinstance(e, Failure):
                        traceback.print_exc()
                    c.dump()
                    failed.append(name)
                finally:
                    c.cleanup()
        finally:
            self.window.stop()
            shutil.rmtree(self.tmp, ignore_errors=True)
        if failed:
            if skipped:
                print("skipped:", ", ".join(skipped))
            print("failed:", ", ".join(failed))
            return 1
        if skipped:
            return skip("cases " + ", ".join(skipped))
        return 0


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    if not os.environ.get(NS_MARK) and shutil.which("unshare"):
        # Again, in a mount namespace of our own (as an unprivileged user, with a user
        # namespace too). The X display and the sound server are reached as before.
        flags = ["-m"] if os.geteuid() == 0 else ["-r", "-m"]
        probe = subprocess.run(["unshare"] + flags + ["true"], capture_output=True, timeout=30)
        if probe.returncode == 0:
            env = dict(os.environ, **{NS_MARK: "1"})
            try:
                return subprocess.run(["unshare"] + flags + ["--propagation", "private",
                                                             sys.executable] + sys.argv,
                                      env=env, timeout=CASES_TIMEOUT).returncode
            except subprocess.TimeoutExpired:
                print("FAILED: the cases did not end within %d s; the one under way is the "
                      "last \"===\" line above" % CASES_TIMEOUT, flush=True)
                return 1
        print("note: no private mount namespace (%s); the mount cases are skipped"
              % probe.stderr.decode(errors="replace").strip())
    return Tests(sys.argv).run()


if __name__ == "__main__":
    sys.exit(main())
