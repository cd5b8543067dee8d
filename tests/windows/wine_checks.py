#!/usr/bin/env python3
"""The Windows build started under Wine, against the Linux build of the same checkout.

    wine_checks.py PACKAGE_DIR LINUX_BUILD_DIR

PACKAGE_DIR is the unpacked Windows package (build/windows/Vocarra), LINUX_BUILD_DIR the
dev build (build/dev), whose programs and generated test model give the reference
answers. Runs on the X display of scripts/with-rigs.sh, in a fresh Wine prefix in a
temporary folder (removed after):

  1. vocarra-cli.exe text answers the text fixture's requests with the Linux build's JSON
     lines, each ended with CR LF;
  2. vocarra-cli.exe transcribe transcribes a spoken WAV file with the generated test
     model, finds nothing in silence, and refuses a file that is not audio;
  3. Vocarra.exe starts with an empty %APPDATA%, writes its start line to
     %APPDATA%\\Vocarra\\vocarra.log with CR LF, shows "Before you start", and after the
     agree button (clicked with xdotool once it is armed) writes the settings file byte
     for byte as the Linux program does;
  4. whole dictations (tests/windows/wine_dictation.py): CTRL+ALT from xdotool, speech
     from the null-sink microphone through winepulse, the text typed with SendInput into
     an edit window of the test tool, the paste confirmed by delayed rendering, the old
     clipboard (text and a CF_DIB image) put back, the record in history.json; Escape
     cancelling; a hold of CTRL+ALT;
  5. with VOCARRA_WINE_UNICODE=1 (off by default: three more prefixes, a few minutes): for
     users named José, Иван and 李明 (é is in the usual code page but a narrow open gets
     it as UTF-8; the others are not in it at all), the data folder and the log under their own %APPDATA%, a download from the
     stand-in hub into it, a model placed there by hand, the model checker given a file
     there, vocarra-cli.exe given files there, and Vocarra.exe loading the model from
     there. Wine names the profile folder (C:\\users\\NAME) after $USER when it sets up
     the prefix, and sets %APPDATA% from that profile (an APPDATA of the Linux environment
     is not passed on): each user gets a prefix booted with USER=NAME.

Every wait has its own time-out and says what it waited for. Exit status 77 (skipped)
without an X display, the PulseAudio rig or Wine.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from rig import (WHISPER_FILE, Failure, check, end_process, program_env,  # noqa: E402
                 run_checks, skip, wait_for, write_settings)
from wine_dictation import check_dictations  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_REQUESTS = os.path.join(HERE, "..", "text", "cli_requests.jsonl")
TEXT_EXPECTED = os.path.join(HERE, "..", "text", "cli_expected.jsonl")
SPEECH = ("This is a long dictation that goes on for well over eight seconds, so that the "
          "recording is cut into chunks at quiet spots and the rest is transcribed as the "
          "tail when the speaker finally stops talking to the computer.")

# A fresh prefix runs wineboot first: a minute on a slow machine.
WINEBOOT_SECONDS = 240
# One command-line run (the first one in a prefix starts Wine's services).
CLI_SECONDS = 180
WINDOW_SECONDS = 120
HUB_SECONDS = 20
SETTINGS_SECONDS = 30
# The agreement's button is armed 1.2 s after the dialog is made (ui/disclaimer.cpp).
ARMED_AFTER = 1.2


def windows_path(path):
    """A Linux path as the Windows programs see it: Wine's Z: drive is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """A fresh Wine prefix in `work`, kept up by a persistent wineserver."""

    def __init__(self, work, user=None):
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No Mono or Gecko: their installers would ask on the screen and wait.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        if user:
            # The profile folder is named after $USER at the prefix's set-up; the arguments
            # reach the Windows programs from a UTF-8 locale.
            self.env["USER"] = user
            self.env["LC_ALL"] = "C.UTF-8"
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                  "all_proxy"):
            self.env.pop(k, None)
        # The model hub is never reached: a refusing local address.
        self.env["HF_ENDPOINT"] = "http://127.0.0.1:9"
        # Generated stand-in models under the real names: their pins are left out.
        self.env["VOCARRA_TEST_UNPINNED"] = "1"
        try:
            r = subprocess.run(["wine", "wineboot", "--init"], env=self.env,
                               capture_output=True, timeout=WINEBOOT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("timed out after %ds waiting for wineboot to set up a fresh prefix"
                          % WINEBOOT_SECONDS)
        check(r.returncode == 0, "wineboot sets up a fresh prefix (%s)"
              % r.stderr.decode("utf-8", "replace")[-500:])
        self.name = self.user()
        check(user is None or self.name == user, "the profile folder is named %r (%r)"
              % (user, self.name))
        self.appdata = os.path.join(self.prefix, "drive_c", "users", self.name,
                                    "AppData", "Roaming")
        check(os.path.isdir(self.appdata), "the prefix has an AppData\\Roaming folder (%s)"
              % self.appdata)

    def user(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        names = [n for n in os.listdir(users) if n.lower() not in ("public", "default")]
        check(len(names) == 1, "the prefix has one user profile (%s)" % names)
        return names[0]

    def run(self, args, what, stdin=None, cwd=None, env=None):
        try:
            return subprocess.run(["wine"] + args, env=dict(self.env, **(env or {})),
                                  stdin=stdin, cwd=cwd, capture_output=True,
                                  timeout=CLI_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("timed out after %ds waiting for %s" % (CLI_SECONDS, what))

    def stop(self):
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                           capture_output=True)
        except subprocess.TimeoutExpired:
            print("note: wineserver -k did not end within 30 s", flush=True)


def check_text(wine, package, linux_cli):
    with open(TEXT_REQUESTS, "rb") as f:
        r = wine.run([os.path.join(package, "vocarra-cli.exe"), "text"],
                     "vocarra-cli.exe text", stdin=f)
    check(r.returncode == 0, "vocarra-cli.exe text ends with status 0 (%s: %s)"
          % (r.returncode, r.stderr[-500:]))
    with open(TEXT_REQUESTS, "rb") as f:
        linux = subprocess.run([linux_cli, "text"], stdin=f, capture_output=True, timeout=60)
    check(linux.returncode == 0, "the Linux vocarra-cli text ends with status 0")
    out = r.stdout
    lines = out.split(b"\n")
    check(lines[-1] == b"" and all(line.endswith(b"\r") for line in lines[:-1]),
          "every answer line ends with CR LF")
    with open(TEXT_EXPECTED, "rb") as f:
        expected = f.read()
    check(out.replace(b"\r\n", b"\n") == linux.stdout,
          "the answers are the Linux build's JSON lines (%d lines)" % (len(lines) - 1))
    check(linux.stdout == expected, "and those are the fixture's expected answers")


def speak(path):
    r = subprocess.run(["espeak-ng", "-w", path, SPEECH], capture_output=True, timeout=60)
    check(r.returncode == 0, "espeak-ng writes the speech")


def check_transcribe(wine, package, linux_cli, model, work):
    speech = os.path.join(work, "speech.wav")
    speak(speech)
    cli = os.path.join(package, "vocarra-cli.exe")
    args = ["transcribe", windows_path(speech), "--model", windows_path(model), "--threads", "1"]
    r = wine.run([cli] + args, "vocarra-cli.exe transcribe on the speech")
    err = r.stderr.decode("utf-8", "replace")
    check(r.returncode == 0, "vocarra-cli.exe transcribe ends with status 0 (%s: %s)"
          % (r.returncode, err[-800:]))
    text = r.stdout.decode("utf-8", "replace").strip()
    check(text != "", "the speech gives a transcript (%r)" % text[:120])
    linux = subprocess.run([linux_cli, "transcribe", speech, "--model", model, "--threads",
                            "1"], capture_output=True, timeout=120)
    same = linux.stdout.decode("utf-8", "replace").strip() == text
    # The generated model's words are arbitrary, and ggml's CPU variants round differently:
    # the two builds may pick other words, so this is said, not required.
    print("note: the Linux build's transcript is %s" % ("the same" if same else
          "different (%r)" % linux.stdout.decode("utf-8", "replace").strip()[:120]),
          flush=True)

    silence = os.path.join(work, "silence.wav")
    subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", silence, "trim", "0",
                    "3"], check=True, timeout=60)
    r = wine.run([cli, "transcribe", windows_path(silence), "--model", windows_path(model),
                  "--threads", "1"], "vocarra-cli.exe transcribe on silence")
    check(r.returncode == 0 and r.stdout.strip() == b"",
          "silence gives no text (status %s, %r)" % (r.returncode, r.stdout[:120]))

    page = os.path.join(work, "page.wav")
    with open(page, "w") as f:
        f.write("<html>\n")
    r = wine.run([cli, "transcribe", windows_path(page), "--model", windows_path(model)],
                 "vocarra-cli.exe transcribe on a page")
    check(r.returncode != 0 and b"not a usable WAV file" in r.stderr,
          "a file that is not audio is refused with the reason (%r)" % r.stderr[-300:])


def visible(name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                       capture_output=True, text=True, timeout=10)
    return r.stdout.split()


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def agree(proc, window, settings, who):
    """Clicks the agree button once it is armed, until the settings file is written."""
    time.sleep(ARMED_AFTER + 0.3)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              capture_output=True, text=True, timeout=10).stdout
    size = dict(line.split("=", 1) for line in geometry.split())
    width, height = int(size["WIDTH"]), int(size["HEIGHT"])
    # The button is 170 x 38 in the bottom-right corner, inside the 22 / 20 px margins.
    x, y = width - 22 - 85, height - 20 - 19

    def written():
        if proc.poll() is not None:
            raise Failure("%s ended (status %s) before writing its settings"
                          % (who, proc.returncode))
        if not read_bytes(settings):
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y),
                            "click", "1"], capture_output=True, timeout=10)
            time.sleep(0.5)
        return read_bytes(settings)
    return wait_for(written, SETTINGS_SECONDS,
                    "%s to write settings.json after the agree button" % who, step=0.2)


def stop(proc):
    end_process(proc, grace=10)


def linux_settings(vocarra, work):
    """The settings file the Linux program writes after the agreement."""
    data = os.path.join(work, "linux-appdata")
    os.makedirs(data)
    proc = subprocess.Popen([vocarra], env=program_env(data), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for(lambda: visible("Before you start"), WINDOW_SECONDS,
                          "the Linux program's agreement window", step=0.3)[0]
        return agree(proc, window, os.path.join(data, "Vocarra", "settings.json"),
                     "the Linux program")
    finally:
        stop(proc)


def check_program(wine, package, linux_vocarra, model, work):
    reference = linux_settings(linux_vocarra, work)
    data = os.path.join(wine.appdata, "Vocarra")
    check(not os.path.exists(data), "%APPDATA% holds no Vocarra folder before the start")
    out = open(os.path.join(work, "vocarra-exe.txt"), "wb")
    proc = subprocess.Popen(["wine", os.path.join(package, "Vocarra.exe")], env=wine.env,
                            cwd=package, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT)
    log_path = os.path.join(data, "vocarra.log")
    try:
        def agreement():
            if proc.poll() is not None:
                raise Failure("Vocarra.exe ended (status %s) before its agreement window: %s"
                              % (proc.returncode, read_bytes(out.name)[-1500:]))
            return visible("Before you start")
        windows = wait_for(agreement, WINDOW_SECONDS,
                           "Vocarra.exe's \"Before you start\" window", step=0.3)
        check(len(windows) == 1, "Vocarra.exe shows one \"Before you start\" window (%s)"
              % windows)
        window = windows[0]
        start = wait_for(lambda: b"starting ---" in read_bytes(log_path), 30,
                         "the start line in %APPDATA%\\Vocarra\\vocarra.log")
        log = read_bytes(log_path)
        check(start and b" --- Vocarra " in log and b" starting ---\r\n" in log,
              "the log's start line ends with CR LF (%r)" % log[:200])
        check(log.count(b"\n") == log.count(b"\r\n"), "every log line ends with CR LF")

        written = agree(proc, window, os.path.join(data, "settings.json"), "Vocarra.exe")
        check(written.count(b"\r\n") + 1 == 11, "settings.json has eleven lines (%d)"
              % (written.count(b"\r\n") + 1))
        check(written == reference, "settings.json is byte for byte the Linux program's "
              "(Windows %r, Linux %r)" % (written, reference))
    finally:
        stop(proc)
        out.close()
    check_dictations(wine, package, data, model, work)


UNICODE_USERS = ("Jos\u00e9", "\u0418\u0432\u0430\u043d", "\u674e\u660e")


def appdata_windows(wine, *parts):
    """A path under the profile's %APPDATA% as the Windows programs name it."""
    return "\\".join(["C:\\users", wine.name, "AppData", "Roaming"] + list(parts))


class StandInHub:
    """tests/support/hub_test_server.py on 127.0.0.1, serving the files of `folder` as the
    real hub serves large files: with their size and SHA-256 declared."""

    def __init__(self, folder, work):
        server = os.path.join(HERE, "..", "support", "hub_test_server.py")
        self.proc = subprocess.Popen([sys.executable, server, "--dir", folder, "--log",
                                      os.path.join(work, "hub.log")], stdout=subprocess.PIPE,
                                     text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], HUB_SECONDS)
        port = self.proc.stdout.readline().strip() if ready else ""
        if not port:
            end_process(self.proc)
            raise Failure("timed out after %ds waiting for the stand-in hub's port on its "
                          "first line (or it ended)" % HUB_SECONDS)
        self.endpoint = "http://127.0.0.1:%s/linked" % port

    def stop(self):
        end_process(self.proc)


def start_program(wine, package, work, name, env=None):
    out = open(os.path.join(work, name), "wb")
    proc = subprocess.Popen(["wine", os.path.join(package, "Vocarra.exe")],
                            env=dict(wine.env, **(env or {})), cwd=package,
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    return proc, out


def wait_in_log(proc, log_path, text, seconds, what):
    def seen():
        if proc.poll() is not None:
            raise Failure("Vocarra.exe ended (status %s) before %s" % (proc.returncode, what))
        return text in read_bytes(log_path)
    wait_for(seen, seconds, what)


def check_unicode_user(user, package, model, work):
    """One user whose profile folder is named `user`."""
    home = os.path.join(work, "user-%d" % UNICODE_USERS.index(user))
    os.makedirs(home)
    wine = Wine(home, user)
    try:
        data = os.path.join(wine.appdata, "Vocarra")
        models = os.path.join(data, "models")
        log_path = os.path.join(data, "vocarra.log")
        who = "for %s" % user

        # The program: the data folder and the log under the profile.
        proc, out = start_program(wine, package, home, "vocarra-1.txt")
        try:
            wait_in_log(proc, log_path, b"starting ---", WINDOW_SECONDS,
                        "the start line in C:\\users\\%s\\...\\Vocarra\\vocarra.log" % user)
        finally:
            stop(proc)
            out.close()
        check(os.path.isdir(models), "Vocarra.exe makes its data and models folders %s" % who)

        # A download from the stand-in hub into the profile, the checker passing it (its
        # stamp), and the transcription with it; the speech file lies in the profile too.
        speech = os.path.join(data, "speech %s.wav" % user)
        speak(speech)
        write_settings(data, "fast")
        hub_files = os.path.join(home, "hub")
        os.makedirs(hub_files)
        shutil.copyfile(model, os.path.join(hub_files, WHISPER_FILE))
        hub = StandInHub(hub_files, home)
        cli = os.path.join(package, "vocarra-cli.exe")
        wav = appdata_windows(wine, "Vocarra", "speech %s.wav" % user)
        try:
            r = wine.run([cli, "transcribe", wav, "--threads", "1"],
                         "vocarra-cli.exe transcribe fetching its model %s" % who,
                         env={"HF_ENDPOINT": hub.endpoint})
        finally:
            hub.stop()
        fetched = os.path.join(models, WHISPER_FILE)
        check(r.returncode == 0 and r.stdout.strip() != b"",
              "vocarra-cli.exe fetches the model into the profile and transcribes %s "
              "(status %s: %s)" % (who, r.returncode, r.stderr[-800:]))
        check(read_bytes(fetched) == read_bytes(model), "the fetched model is whole %s" % who)
        check(os.path.exists(fetched + ".checked"),
              "the model checker passed the fetched file %s" % who)
        check(not os.path.exists(fetched + ".part"), "no part file is left %s" % who)

        # A model placed by hand (no hub: a refusing address), checked and used.
        os.remove(fetched)
        os.remove(fetched + ".checked")
        shutil.copyfile(model, fetched)
        r = wine.run([cli, "transcribe", wav, "--threads", "1"],
                     "vocarra-cli.exe transcribe with a model placed by hand %s" % who)
        check(r.returncode == 0 and os.path.exists(fetched + ".checked"),
              "a model placed by hand is checked and used %s (status %s: %s)"
              % (who, r.returncode, r.stderr[-800:]))

        # The checker, given the file's name in the profile.
        checker = os.path.join(package, "vocarra-model-check.exe")
        r = wine.run([checker, "speech", appdata_windows(wine, "Vocarra", "models",
                                                         WHISPER_FILE)],
                     "vocarra-model-check.exe %s" % who)
        check(r.returncode == 0, "vocarra-model-check.exe passes the model in the profile %s "
              "(status %s: %s)" % (who, r.returncode, r.stderr[-500:]))

        # The CLI given a model file there by name.
        r = wine.run([cli, "transcribe", wav, "--model",
                      appdata_windows(wine, "Vocarra", "models", WHISPER_FILE), "--threads",
                      "1"], "vocarra-cli.exe transcribe --model %s" % who)
        check(r.returncode == 0 and r.stdout.strip() != b"",
              "vocarra-cli.exe transcribes with --model in the profile %s (status %s: %s)"
              % (who, r.returncode, r.stderr[-800:]))

        # The program loading the model from the profile.
        proc, out = start_program(wine, package, home, "vocarra-2.txt")
        try:
            wait_in_log(proc, log_path, b"Whisper loaded", 90,
                        "\"Whisper loaded\" in the log %s" % who)
            log = read_bytes(log_path)
            check(b"Whisper loaded: tiny.en" in log and b"Whisper failed:" not in log,
                  "Vocarra.exe loads the speech model from the profile %s" % who)
        finally:
            stop(proc)
            out.close()
    finally:
        wine.stop()


def check_unicode_profiles(package, model, work):
    for user in UNICODE_USERS:
        check_unicode_user(user, package, model, work)


def main():
    # Absolute: the program is started from a working folder of its own.
    package, linux_build = (os.path.abspath(p) for p in sys.argv[1:3])
    if not os.environ.get("DISPLAY") or not os.environ.get("VOCARRA_TEST_PULSE"):
        return skip("needs DISPLAY and VOCARRA_TEST_PULSE (run under scripts/with-rigs.sh)")
    missing = [t for t in ("wine", "wineserver", "xdotool", "espeak-ng", "sox", "paplay")
               if not shutil.which(t)]
    if missing:
        return skip("missing " + ", ".join(missing))
    linux_cli = os.path.join(linux_build, "tools", "cli", "vocarra-cli")
    linux_vocarra = os.path.join(linux_build, "app", "vocarra")
    model = os.path.join(linux_build, "test-models", "ggml-test-f16.bin")
    work = tempfile.mkdtemp(prefix="vocarra-wine-")
    state = {}

    def boot():
        state["wine"] = Wine(work)
    checks = [
        boot,
        lambda: check_text(state["wine"], package, linux_cli),
        lambda: check_transcribe(state["wine"], package, linux_cli, model, work),
        lambda: check_program(state["wine"], package, linux_vocarra, model, work),
    ]
    if os.environ.get("VOCARRA_WINE_UNICODE") == "1":
        checks.append(lambda: check_unicode_profiles(package, model, work))
    else:
        print("note: the profiles named in other scripts are checked with "
              "VOCARRA_WINE_UNICODE=1", flush=True)
    try:
        return run_checks(*checks)
    finally:
        if "wine" in state:
            state["wine"].stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
