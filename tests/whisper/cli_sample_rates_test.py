#!/usr/bin/env python3
"""vocarra-cli transcribe and the sample rate a WAV header states: rates from 8000 to
192000 Hz are transcribed, any other is refused with the reason, before a model is read.

    cli_sample_rates_test.py VOCARRA_CLI MODEL
"""

import os
import struct
import subprocess
import sys
import tempfile

# (rate, taken)
CASES = [
    (0, False),
    (1, False),
    (7999, False),
    (8000, True),
    (192000, True),
    (192001, False),
    (2 ** 31, False),
    (2 ** 32 - 1, False),
]


def write_wav(path, rate, seconds=0.6):
    """Mono 16-bit PCM of silence, with `rate` in the header (the byte rate wraps as a
    32-bit field would)."""
    frames = min(int(rate * seconds), 192000) if rate >= 8000 else 8000
    data = b"\0\0" * frames
    fmt = struct.pack("<HHIIHH", 1, 1, rate, (rate * 2) & 0xFFFFFFFF, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + \
        b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    cli, model = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="vocarra-rates-") as work:
        env = dict(os.environ, HOME=os.path.join(work, "home"),
                   APPDATA=os.path.join(work, "appdata"))
        for rate, taken in CASES:
            wav = os.path.join(work, "rate-%d.wav" % rate)
            write_wav(wav, rate)
            try:
                r = subprocess.run([cli, "transcribe", wav, "--model", model, "--threads", "1"],
                                   env=env, capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired:
                failures.append("%d Hz: vocarra-cli did not end within 60 s" % rate)
                continue
            if taken and r.returncode != 0:
                failures.append("%d Hz: refused (%d): %s" % (rate, r.returncode, r.stderr))
            if not taken:
                reason = "sample rate of %d Hz is outside 8000 to 192000 Hz" % rate
                if r.returncode != 1 or reason not in r.stderr:
                    failures.append("%d Hz: status %d, without the reason %r: %s"
                                    % (rate, r.returncode, reason, r.stderr))
            print("%d Hz: status %d" % (rate, r.returncode))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
