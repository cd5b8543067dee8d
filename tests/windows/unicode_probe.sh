#!/usr/bin/env bash
# The program's own path handling on Windows for profiles named José, Иван and 李明,
# without the cross-built dependencies: tests/windows/unicode_probe.cpp is built with the
# mingw-w64 cross compiler from the platform sources alone (about 45 s) and run under Wine
# in one fresh prefix per user (wineboot about 15 s each), whose profile folder Wine names
# after $USER. Exit status 77 (skipped) without the cross compiler or Wine.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tests/support/skip.sh"
CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
command -v "$CXX" >/dev/null || skip "no mingw-w64 cross compiler"
command -v wine >/dev/null || skip "no wine"
GGML_INCLUDE=$(dirname "$(find "$ROOT/third_party" -name ggml.h -path '*include*' | head -1)")
[ -d "$GGML_INCLUDE" ] || skip "no engines in third_party (run scripts/bootstrap.sh)"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$CXX" -std=c++20 -O1 -static -I"$ROOT" -I"$ROOT/build/dev/core/generated" \
  -I"$ROOT/third_party/whisper.cpp/include" -I"$GGML_INCLUDE" \
  "$ROOT/tests/windows/unicode_probe.cpp" "$ROOT/core/path_text.cpp" "$ROOT/core/paths.cpp" \
  "$ROOT/core/log.cpp" "$ROOT/core/private_folder.cpp" "$ROOT/core/windows_command_line.cpp" \
  "$ROOT"/core/platform/{environment,process,system}_win.cpp "$ROOT/core/platform/win/wide_text.cpp" \
  "$ROOT/engine/whisper/model_file_reader.cpp" -lshell32 -lole32 -o "$WORK/unicode-probe.exe"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
status=0
for user in José Иван 李明; do
  echo "--- a profile named $user"
  prefix="$WORK/prefix-${#user}-$RANDOM"
  # timeout: wineboot and each run have their own limits, and say which one ran out.
  if ! USER=$user WINEPREFIX=$prefix timeout 240 wine wineboot --init >/dev/null 2>&1; then
    echo "FAIL: wineboot did not set up a prefix for $user within 240 s"; status=1; continue
  fi
  [ -d "$prefix/drive_c/users/$user" ] || { echo "FAIL: no profile folder named $user"; status=1; }
  if ! USER=$user WINEPREFIX=$prefix timeout 120 wine "$WORK/unicode-probe.exe"; then
    echo "FAIL: the probe for $user failed or ran past 120 s"; status=1
  fi
  USER=$user WINEPREFIX=$prefix timeout 30 wineserver -k || true
done
exit $status
