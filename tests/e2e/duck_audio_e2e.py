#!/usr/bin/env python3
"""Other programs' sound turned down while recording, through the real program on the
test rigs: looping `paplay` streams are lowered while the microphone is open (also one
started mid-recording) and put back exactly after a stop, after a cancel, and, when the
program was killed mid-recording, at its next start.

    duck_audio_e2e.py VOCARRA WHISPER_MODEL

Exits 77 (skipped) without the rigs (scripts/with-rigs.sh).
"""

import json
import os
import signal
import subprocess
import sys
import time

from rig import (Failure, Program, check, make_data_folder, missing_rigs, run_checks, skip,
                 tap_hotkey, wait_for, write_settings, WHISPER_NAME)

KEEP_FILE = "lowered_sound.json"


def sink_inputs(env):
    """{media name: (process id, [channel volumes])} of the sound server's streams."""
    out = subprocess.run(["pactl", "-f", "json", "list", "sink-inputs"], env=env, timeout=10,
                         capture_output=True, check=True).stdout
    found = {}
    for s in json.loads(out.decode("utf-8", "replace") or "[]"):
        props = s.get("properties", {})
        vols = [v["value"] for v in s.get("volume", {}).values()]
        found[props.get("media.name", "")] = (props.get("application.process.id"), vols)
    return found


def volumes(env, name):
    entry = sink_inputs(env).get(name)
    return entry[1] if entry else None


class Player:
    """A looping paplay stream named `name` at `volume` (0..65536)."""

    def __init__(self, env, wav, name, volume):
        self.name = name
        self.proc = subprocess.Popen(
            ["sh", "-c", 'while :; do paplay --volume=%d --property=media.name=%s "$0" || exit; '
             'done' % (volume, name), wav], env=env, start_new_session=True)
        wait_for(lambda: volumes(env, name) is not None, 10, "the stream %s to play" % name)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)  # the loop and its paplay
        self.proc.wait(5)


def all_lower(env, base, what):
    def lowered():
        now = {n: volumes(env, n) for n in base}
        return all(now[n] and all(a < b for a, b in zip(now[n], base[n])) for n in base)
    try:
        wait_for(lowered, 5, what)
    except Failure:
        pass
    now = {n: volumes(env, n) for n in base}
    check(all(now[n] and all(a < b for a, b in zip(now[n], base[n])) for n in base),
          "%s: every other stream lowered (was %s, now %s)" % (what, base, now))


def all_back(env, base, what):
    def back():
        return all(volumes(env, n) == base[n] for n in base)
    try:
        wait_for(back, 5, what)
    except Failure:
        pass
    now = {n: volumes(env, n) for n in base}
    check(now == base, "%s: every stream exactly as before (was %s, now %s)" % (what, base, now))


def start(vocarra, env, data, work):
    prog = Program(vocarra, env, data, os.path.join(work, "stdout.txt"))
    prog.wait_log("Whisper loaded: " + WHISPER_NAME, 120)
    prog.wait_log("Hotkey set:", 10)
    return prog


def listen(prog, env):
    mark = len(prog.log())
    tap_hotkey(env)
    prog.wait_log("Listening", 10, mark)
    return mark


def main():
    why = missing_rigs()
    if why:
        return skip(why)
    vocarra, whisper_model = sys.argv[1:3]
    work, data, _, env = make_data_folder(whisper_model)
    wav = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "60", "sine", "300",
                    "vol", "0.05"], check=True, timeout=60)
    players = []
    prog = None
    try:
        write_settings(data, "fast")
        players = [Player(env, wav, "duck-a", 40000), Player(env, wav, "duck-b", 65536)]
        base = {p.name: volumes(env, p.name) for p in players}
        prog = start(vocarra, env, data, work)
        check({n: volumes(env, n) for n in base} == base, "start: nothing lowered while idle")

        # --- a recording, with a stream that starts during it, then a stop
        mark = listen(prog, env)
        all_lower(env, base, "recording")
        # The start beep's stream stays open until the next beep: it is ours, left alone.
        own = [v for pid, v in sink_inputs(env).values() if pid == str(prog.proc.pid)]
        check(own and all(v == [65536] * len(v) for v in own),
              "recording: the program's own beep stream is not lowered (%s)" % own)
        late = Player(env, wav, "duck-late", 50000)
        players.append(late)
        all_lower(env, {"duck-late": [50000, 50000]}, "a stream started while recording")
        time.sleep(1.0)
        tap_hotkey(env)
        all_back(env, dict(base, **{"duck-late": [50000, 50000]}), "after the stop")
        late.stop()
        players.remove(late)
        wait_for(lambda: any(t in prog.log()[mark:] for t in ("Cleaned in ", "Nothing heard")),
                 120, "the finishing run to end")

        # --- a cancel
        time.sleep(1.0)
        listen(prog, env)
        all_lower(env, base, "before the cancel")
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=5)
        prog.wait_log("Cancelled", 10)
        all_back(env, base, "after the cancel")

        # --- killed mid-recording: the next start puts the streams back
        time.sleep(1.0)
        listen(prog, env)
        all_lower(env, base, "before the kill")
        check(os.path.exists(os.path.join(data, KEEP_FILE)),
              "while lowered the original volumes are kept in the data folder")
        prog.proc.kill()
        prog.stop()
        time.sleep(0.5)
        all_lower(env, base, "after the kill, nothing put them back yet")
        prog = start(vocarra, env, data, work)
        all_back(env, base, "after the restart")
        check(not os.path.exists(os.path.join(data, KEEP_FILE)),
              "the kept volumes are removed once put back")
    finally:
        if prog:
            prog.stop()
        for p in players:
            p.stop()
    return 0


if __name__ == "__main__":
    sys.exit(run_checks(main))
