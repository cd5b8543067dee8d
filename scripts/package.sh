#!/usr/bin/env bash
# Builds the Debian package of Vocarra from a release build whose engines dispatch on the
# CPU at run time (ggml's CPU variants, without the AMX ones), so that it runs on any
# x86-64 machine:
#   1. the runtime-dispatch engines, from the engine cache (built into it when missing;
#      their build folder is build/package/llama, never this checkout's third_party),
#   2. a Release build of the program against them in build/package/build,
#   3. cmake --install into build/package/root/usr, stripped,
#   4. the package's control file, its dependencies read by dpkg-shlibdeps from the
#      libraries the programs link, and dpkg-deb.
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
# llama.cpp's licence goes into the copyright file; a cached engine build leaves no source.
extract_llama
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
cmake --build "$BUILD" -j "$JOBS" --target vocarra vocarra-cli vocarra-model-check >&2
say "release build done ($((SECONDS - START)) s)"

STAGE="$OUT/root"
rm -rf "$STAGE"
DESTDIR="$STAGE" cmake --install "$BUILD" --strip >/dev/null
# --strip covers the programs built here; the engines' libraries are copied as built.
find "$STAGE/usr/lib/vocarra" -type f -name '*.so*' -exec \
  strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +

VERSION=$("$BUILD/app/vocarra" --version | cut -d' ' -f2)
ARCH=$(dpkg --print-architecture)
DOC="$STAGE/usr/share/doc/vocarra"
mkdir -p "$DOC" "$STAGE/DEBIAN"
{
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: vocarra\n\n'
  printf 'Files: *\nCopyright: the Vocarra team\nLicense: LicenseRef-proprietary\n'
  printf ' All rights reserved by the Vocarra team.\n\n'
  printf 'Files: usr/lib/vocarra/libggml* usr/lib/vocarra/libllama*\n'
  printf 'Copyright: The ggml authors\nLicense: MIT\n'
  sed -e 's/^$/./' -e 's/^/ /' "$TP/llama.cpp/LICENSE"
} >"$DOC/copyright"
printf 'vocarra (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- The Vocarra team <%s>  %s\n' \
  "$VERSION" "$VERSION" "support@vocarra.app" "$(date -R)" | gzip -9n >"$DOC/changelog.gz"

# dpkg-shlibdeps reads the package's own libraries from usr/lib/vocarra (the programs'
# RUNPATH) and asks dpkg which installed package holds each of the others.
SHLIBS=$(mktemp -d)
trap 'rm -rf "$SHLIBS"' EXIT
mkdir -p "$SHLIBS/debian"
printf 'Source: vocarra\n\nPackage: vocarra\nArchitecture: any\n' >"$SHLIBS/debian/control"
mapfile -t ELF < <(find "$STAGE/usr/lib/vocarra" -type f \( -perm -u+x -o -name '*.so*' \))
DEPENDS=$(cd "$SHLIBS" && dpkg-shlibdeps -O -l"$STAGE/usr/lib/vocarra" "${ELF[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$DEPENDS" ] || { say "dpkg-shlibdeps found no dependencies"; exit 1; }
# Qt loads its platform plugins at run time, so no library names them: the Wayland one is
# what starts the program where there is no X server (the X11 one comes with Qt's GUI
# library, which the programs link).
DEPENDS="$DEPENDS, qt6-wayland"

SIZE=$(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
cat >"$STAGE/DEBIAN/control" <<CONTROL
Package: vocarra
Version: $VERSION
Architecture: $ARCH
Maintainer: The Vocarra team <support@vocarra.app>
Installed-Size: $SIZE
Depends: $DEPENDS
Section: utils
Priority: optional
Description: private voice typing for the desktop
 Tap the hotkey and speak: the speech is transcribed on this computer by a
 Whisper model, tidied by a small local language model and typed into the
 focused application. Nothing leaves the machine except the one-time model
 downloads.
CONTROL
DEB="$OUT/vocarra_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
say "package built in $((SECONDS - START)) s"
if command -v lintian >/dev/null; then
  say "lintian:"
  lintian --no-tag-display-limit "$DEB" >&2 || true
fi
printf '%s\n' "$DEB"
