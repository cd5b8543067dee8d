#!/usr/bin/env bash
# Compile-checks the Windows platform sources with the mingw-w64 cross compiler.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
shopt -s nullglob
files=("$ROOT"/core/platform/*_win.cpp "$ROOT"/core/platform/win/*.cpp "$ROOT"/engine/platform/*.cpp "$ROOT"/engine/platform/win/*.cpp \
       "$ROOT"/engine/typing/*.cpp "$ROOT"/engine/typing/win/*.cpp "$ROOT"/engine/portaudio/*_win.cpp "$ROOT"/hub/platform/win/*.cpp)
# PortAudio's header is plain C and the same on every platform: offer only that one.
PA_DIR=$(mktemp -d)
trap 'rm -rf "$PA_DIR"' EXIT
ln -s /usr/include/portaudio.h "$PA_DIR/portaudio.h"
for f in "${files[@]}"; do
  echo "checking ${f#$ROOT/}"
  "$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -I"$ROOT" -I"$ROOT/build/dev/core/generated" -isystem "$PA_DIR" "$f"
done
