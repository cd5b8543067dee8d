#!/usr/bin/env bash
# Builds the Debian package of Vocarra from a release build whose engines dispatch on the
# CPU at run time (ggml's CPU variants, without the AMX ones), so that it runs on any
# x86-64 machine:
#   1. the runtime-dispatch engines, from the engine cache (built into it when missing;
#      their build folder is build/package/llama, never this checkout's third_party),
#   2. a Release build of the program against them in build/package/build,
#   3. cpack over the install rules (cmake/PackagingLinux.cmake): stripped, its
#      dependencies read by dpkg-shlibdeps from the libraries the programs link.
# Prints the path of the .deb; lintian's findings follow when lintian is installed.
#
#   scripts/package.sh [OUT_DIR]     (default build/package)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
OUT=$(mkdir -p "${1:-$ROOT/build/package}" && cd "${1:-$ROOT/build/package}" && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

ENGINE_BUILD_DIR="$OUT/llama"
# shellcheck source=bootstrap.sh
. "$ROOT/scripts/bootstrap.sh"
say() { printf '[package] %s\n' "$*" >&2; }
START=$SECONDS
ENGINES=$(engine_entry OFF)
say "engines: $ENGINES ($((SECONDS - START)) s)"

BUILD="$OUT/build"
say "release build in $BUILD"
# Debian's hardening flags (stack protector, fortified functions, full RELRO) for our code.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_INSTALL_PREFIX=/usr -DVOCARRA_ENGINES_DIR="$ENGINES" \
  -DVOCARRA_BUILD_TESTS=OFF -DVOCARRA_BUILD_BENCH=OFF >/dev/null
# Everything the install rules take (cpack would build it at full parallelism).
cmake --build "$BUILD" -j "$JOBS" >&2
say "release build done ($((SECONDS - START)) s)"

# The package: CPack over the install rules (cmake/PackagingLinux.cmake), stripped, its
# dependencies read by dpkg-shlibdeps.
rm -f "$OUT"/vocarra_*.deb
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1 ||
  { tail -n 40 "$OUT/cpack.log" >&2; say "cpack failed (whole log: $OUT/cpack.log)"; exit 1; }
DEB=$(find "$OUT" -maxdepth 1 -name 'vocarra_*.deb' | head -1)
[ -n "$DEB" ] || { say "cpack made no .deb (log: $OUT/cpack.log)"; exit 1; }
[ -n "$(dpkg-deb -f "$DEB" Depends)" ] || { say "dpkg-shlibdeps found no dependencies"; exit 1; }
say "package built in $((SECONDS - START)) s"
if command -v lintian >/dev/null; then
  say "lintian:"
  lintian --no-tag-display-limit "$DEB" >&2 || true
fi
printf '%s\n' "$DEB"
