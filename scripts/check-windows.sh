#!/usr/bin/env bash
# Compile-checks the Windows platform sources with the mingw-w64 cross compiler. Which
# files, and each one's include folders, come from the dev build's configure
# (build/dev/windows-check-sources.txt, cmake/PlatformSources.cmake).
#
#   scripts/check-windows.sh [BUILD_DIR]     (default build/dev, configured first)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build/dev}
LIST="$BUILD/windows-check-sources.txt"
[ -s "$LIST" ] || { echo "check-windows: no $LIST: configure that build first (cmake --preset dev)" >&2; exit 1; }
CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
# PortAudio's header is plain C and the same on every platform: offer only that one.
PA_DIR=$(mktemp -d)
trap 'rm -rf "$PA_DIR"' EXIT
ln -s /usr/include/portaudio.h "$PA_DIR/portaudio.h"
checked=0
while IFS=$'\t' read -r file dirs; do
  [[ $file == "#"* ]] && continue  # on Qt: built by the Windows build only
  [ -f "$file" ] || { echo "check-windows: $file is listed but missing: configure again" >&2; exit 1; }
  includes=()
  IFS=';' read -ra folders <<<"$dirs"
  for d in "${folders[@]}"; do
    [ -n "$d" ] && includes+=(-I"$d")
  done
  echo "checking ${file#"$ROOT"/}"
  "$CXX" -std=c++20 -fsyntax-only -Wall -Wextra "${includes[@]}" -I"$BUILD/core/generated" \
    -isystem "$PA_DIR" "$file"
  checked=$((checked + 1))
done <"$LIST"
echo "check-windows: $checked files"
