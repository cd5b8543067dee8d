#!/bin/sh
# vocarra-cli transcribe end to end: espeak-ng speech long enough to be cut into chunks,
# a silent file, and a file that is not audio.
# usage: cli_transcribe_test.sh VOCARRA_CLI MODEL
set -u
cli="$1"
model="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home" APPDATA="$dir/appdata"  # no settings: defaults, empty vocabulary
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/skip.sh"

command -v espeak-ng >/dev/null && command -v sox >/dev/null || skip "espeak-ng or sox is missing"

espeak-ng -w "$dir/speech.wav" "This is a long dictation that goes on for well over eight seconds, \
so that the recording is cut into chunks at quiet spots and the rest is transcribed as the tail \
when the speaker finally stops talking to the computer." 2>/dev/null || fail "espeak-ng"
# Stereo at 44.1 kHz, to go through channel mixing and rate conversion.
sox "$dir/speech.wav" -r 44100 -c 2 "$dir/speech44.wav" || fail "sox"
out=$("$cli" transcribe "$dir/speech44.wav" --model "$model" --threads 1 2>"$dir/err") || fail "speech: $(cat "$dir/err")"
[ -n "$out" ] || fail "speech gave no text"
echo "transcript: $out"

sox -n -r 16000 -c 1 -b 16 "$dir/silence.wav" trim 0 3 || fail "sox silence"
out=$("$cli" transcribe "$dir/silence.wav" --model "$model" --threads 1 2>"$dir/err") || fail "silence: $(cat "$dir/err")"
[ -z "$out" ] || fail "silence gave text: $out"

# A model file the checker cannot give a verdict on (no checker program) is not loaded.
cp "$model" "$dir/unchecked.bin"
if VOCARRA_MODEL_CHECK="$dir/no-checker" "$cli" transcribe "$dir/silence.wav" --model "$dir/unchecked.bin" --threads 1 2>"$dir/err"; then
  fail "a model without a verdict was loaded"
fi
grep -q "the speech model unchecked.bin was not checked (.*) - not loaded" "$dir/err" || fail "unclear error: $(cat "$dir/err")"

echo "<html>" > "$dir/page.wav"
if "$cli" transcribe "$dir/page.wav" --model "$model" --threads 1 2>"$dir/err"; then fail "a page was accepted"; fi
grep -q "not a usable WAV file" "$dir/err" || fail "unclear error: $(cat "$dir/err")"
echo ok
