#!/usr/bin/env bash
# Builds the whole program for 64-bit Windows with Debian's mingw-w64 cross compiler, and
# packs what a Windows user downloads, both with CPack from the install rules
# (dist/windows, cmake/PackagingWindows.cmake): the portable
# build/windows/Vocarra-<version>-windows-x64.zip and the per-user installer
# build/windows/Vocarra-<version>-windows-x64-setup.exe (Debian's NSIS). The same install
# rules leave the unpacked folder build/windows/Vocarra for the Wine checks.
#
#   scripts/build-windows.sh          dependencies, engines, program and the packages
#   scripts/build-windows.sh deps     the dependencies and engines only
#   scripts/build-windows.sh status   says whether the cache holds every built dependency
#                                     for this checkout (exit 0) or which is missing (1)
#   VOCARRA_CACHE=DIR ...             the cache folder (default ~/.cache/vocarra)
#
# The dependencies are Debian's own sources (bookworm), fetched with apt-get source through
# a private list of the system's Debian mirrors as deb-src entries (the system's apt set-up
# is left as it is), each checked against its pinned .dsc and the .dsc's SHA-256 of every
# file: Qt (Core, Gui, Widgets, Network for the local socket, the Windows platform plugin;
# static, with the host's Qt 6.4.2 tools), PCRE2, PortAudio (WASAPI and WMME) and libcurl
# (Schannel). ggml + llama.cpp come from the engines' pinned npm tarball (bootstrap.sh), as
# shared libraries with ggml's CPU variants chosen at run time, as on Linux releases (the
# variants worth their build time only: WIN_CPU_VARIANTS).
#
# Each built dependency is a cache entry under <cache>/windows/, named by a key of all its
# inputs (the .dsc's hash, the flags, the cross compiler and CMake versions) and sealed with
# a MANIFEST of SHA-256 (engine-cache.sh); a damaged entry is removed and built again. The
# long builds run under nice with at most JOBS (default 2) jobs.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Set before bootstrap.sh is sourced, whose own default (every processor) would win.
JOBS=${JOBS:-2}
# shellcheck source=engine-cache.sh
. "$ROOT/scripts/engine-cache.sh"
# shellcheck source=bootstrap.sh
. "$ROOT/scripts/bootstrap.sh"  # the engine sources (extract_llama, extract_whisper)

WIN_CACHE="$(dirname "$(engine_cache_root)")/windows"
TOOLCHAIN="$ROOT/cmake/mingw-w64.toolchain.cmake"
TRIPLE=x86_64-w64-mingw32
OUT="$ROOT/build/windows"
NICE=(nice -n 19)

say() { printf '[build-windows] %s\n' "$*"; }
die() { printf '[build-windows] ERROR: %s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------- packages
# What the cross build needs beyond bootstrap's list: the host's Qt tools (moc, rcc, uic
# for Qt's own build and ours), dpkg-source, NSIS for the installer, and Wine with its X
# server rig for the checks.
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix qt6-base-dev-tools qt6-base-dev dpkg-dev xz-utils zip
  nsis wine wine64 xvfb xdotool x11-utils)

install_windows_packages() {
  local missing=()
  for p in "${WIN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  apt_install "${missing[@]}"
}

# ---------------------------------------------------------------- sources
# name version sha256-of-the-.dsc. The .dsc lists the SHA-256 of every other file.
SOURCES=(
  "qt6-base 6.4.2+dfsg-10 1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970"
  "pcre2 10.42-1 726dafe7a8d07332d4df61edf23f384ddb158b2b263846273d1103b6b9a7c176"
  "portaudio19 19.6.0-1.2 8b38648192c81a15a01b4873b3023ec4b076c878fb6772463755e4a451e196af"
  "curl 7.88.1-10+deb12u15 2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4"
)

source_field() {  # NAME FIELD(1=version 2=dsc hash)
  local s name version hash
  for s in "${SOURCES[@]}"; do
    read -r name version hash <<<"$s"
    if [ "$name" = "$1" ]; then
      [ "$2" = 1 ] && printf '%s\n' "$version" || printf '%s\n' "$hash"
      return
    fi
  done
  die "no pinned source named $1"
}

dsc_name() {  # NAME -> the .dsc's file name (the epoch-less version)
  printf '%s_%s.dsc' "$1" "$(source_field "$1" 1)"
}

# Every file the .dsc in DIR names is there with the SHA-256 the .dsc gives it.
dsc_files_ok() {  # DIR DSC
  python3 "$ROOT/scripts/dep_files.py" dsc-check "$1" "$2" 2>/dev/null
}

dsc_ok() {  # DIR NAME
  local dsc want
  dsc=$(dsc_name "$2")
  want=$(source_field "$2" 2)
  [ -f "$1/$dsc" ] && [ "$(sha256sum "$1/$dsc" | cut -d' ' -f1)" = "$want" ] && dsc_files_ok "$1" "$dsc"
}

# A private apt set-up whose only entries are deb-src twins of the system's bookworm
# entries, so apt-get source works without a change to the system's sources.
APT_DIR="$WIN_CACHE/apt"
apt_private() {
  printf '%s\n' -o "Dir::Etc::sourcelist=$APT_DIR/sources.list" -o "Dir::Etc::sourceparts=$APT_DIR/parts" \
    -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache" -o "APT::Sandbox::User=$(id -un)"
}

# Writes deb-src twins of the bookworm (or whichever release this is) entries found in the
# apt sources under ETC into OUT/sources.list (one-line entries) and OUT/parts/*.sources
# (deb822 stanzas); entries of other suites (third-party repositories) are left out.
deb_src_entries() {  # ETC OUT CODENAME
  python3 "$ROOT/scripts/dep_files.py" deb-src "$1" "$2" "$3"
}

prepare_private_apt() {
  local codename
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
  rm -rf "$APT_DIR"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  deb_src_entries /etc/apt "$APT_DIR" "$codename" ||
    die "the system's apt sources name no $codename suite to take deb-src entries from"
  local opts
  mapfile -t opts < <(apt_private)
  apt-get "${opts[@]}" -q update >"$APT_DIR/update.log" 2>&1 ||
    { tail -n 20 "$APT_DIR/update.log" >&2; die "apt-get update of the private deb-src list failed"; }
}

# Leaves the checked source files of NAME in <cache>/windows/sources/NAME and prints that
# folder; fetched only when they are not there whole.
fetch_source() {  # NAME
  local name=$1 version dir tmp
  version=$(source_field "$name" 1)
  dir="$WIN_CACHE/sources/$name"
  if dsc_ok "$dir" "$name"; then
    printf '%s\n' "$dir"
    return
  fi
  [ -d "$APT_DIR/lists" ] && [ -n "$(ls "$APT_DIR/lists" 2>/dev/null | grep -v partial)" ] || prepare_private_apt >&2
  say "fetching the Debian sources of $name $version" >&2
  tmp="$dir.tmp.$$"
  rm -rf "$tmp" && mkdir -p "$tmp"
  local opts
  mapfile -t opts < <(apt_private)
  (cd "$tmp" && apt-get "${opts[@]}" -q source --download-only "$name=$version" >"$tmp.log" 2>&1) ||
    { tail -n 20 "$tmp.log" >&2; rm -rf "$tmp" "$tmp.log"; die "apt-get source $name=$version failed (is the pinned version still served? apt-cache showsrc $name lists what is)"; }
  rm -f "$tmp.log"
  if ! dsc_ok "$tmp" "$name"; then
    rm -rf "$tmp"
    die "$name $version does not match its pinned .dsc (SHA-256 $(source_field "$name" 2)) and the hashes it lists; nothing was kept"
  fi
  rm -rf "$dir"
  mv -T "$tmp" "$dir"
  printf '%s\n' "$dir"
}

# Unpacks NAME's checked sources (Debian's patches applied) into a fresh folder DEST.
unpack_source() {  # NAME DEST
  local dir
  dir=$(fetch_source "$1")
  rm -rf "$2"
  mkdir -p "$(dirname "$2")"
  dpkg-source --no-copy -x "$dir/$(dsc_name "$1")" "$2" >"$2.unpack.log" 2>&1 ||
    { tail -n 20 "$2.unpack.log" >&2; die "dpkg-source could not unpack $1"; }
  rm -f "$2.unpack.log"
}

# ---------------------------------------------------------------- cache entries
WIN_FLAGS_VERSION=1  # raise when a build recipe below changes: every entry is built again

toolchain_id() {
  printf '%s\n' "$("$TRIPLE-g++-posix" --version | head -1)" "$("$TRIPLE-gcc-posix" --version | head -1)" \
    "$(cmake --version | head -1)" "$(sha256sum "$TOOLCHAIN" | cut -d' ' -f1)" \
    "flags-version=$WIN_FLAGS_VERSION"
}

# Prints the whole entry of dependency NAME (its key from NAME_key), building it with
# build_win_NAME (called with the temporary entry to install into, BUILD_KEY set) when the
# cache has none (engine-cache.sh, engine_cache_entry). Each build's time is kept in the
# entry (BUILD-SECONDS).
entry() {  # NAME
  local name=$1 dir found
  export BUILD_KEY
  BUILD_KEY=$("${name}_key") || die "no key for $name"
  dir="$WIN_CACHE/deps/$name-$BUILD_KEY"
  found=$(engine_cache_take "$dir")
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    return
  fi
  # What an interrupted or failed build left of this dependency, under any key.
  rm -rf "$WIN_CACHE/deps/$name-"*.tmp*
  mkdir -p "$WIN_CACHE/deps"
  local start=$SECONDS
  say "building $name (cold build)" >&2
  engine_cache_entry "$dir" "$BUILD_KEY" "build_win_$name" || die "building $name stored no whole entry"
  say "$name built in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s" >&2
}

# A pkg-config file that finds its prefix from its own place, and (the libraries being
# static) lists the system libraries they need among its ordinary ones.
relocate_pc() {  # FILE...
  python3 "$ROOT/scripts/dep_files.py" relocate-pc "$@"
}

cross_cmake() {  # SRC BUILD PREFIX [ARGS...]
  local src=$1 build=$2 prefix=$3
  shift 3
  "${NICE[@]}" cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.configure.log" 2>&1 ||
    { tail -n 40 "$build.configure.log" >&2; die "configuring $(basename "$build") failed (whole log: $build.configure.log)"; }
  printf '%s\n' "$BUILD_KEY" >"$build/.entry-key"
}

# A build tree configured for the entry being built, left by a run that was interrupted or
# failed after configuring: the next run goes on with it instead of starting over.
resumable() {  # BUILD
  [ "$(cat "$1/.entry-key" 2>/dev/null)" = "$BUILD_KEY" ]
}

cross_build() {  # BUILD
  local build=$1
  "${NICE[@]}" cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 ||
    { tail -n 60 "$build.build.log" >&2; die "building $(basename "$build") failed (whole log: $build.build.log)"; }
  cmake --install "$build" >"$build.install.log" 2>&1 ||
    { tail -n 20 "$build.install.log" >&2; die "installing $(basename "$build") failed"; }
}

WORK="$WIN_CACHE/work"  # sources and build trees, removed once their entry is sealed

# --- Qt: what the program uses and nothing else, linked statically.
QT_FLAGS=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DFEATURE_pkg_config=OFF
  # Modules the program does not use. Network stays for QLocalServer (one copy at a time).
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_testlib=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF -DFEATURE_libproxy=OFF
  -DFEATURE_gssapi=OFF -DFEATURE_sctp=OFF
  # Direct2D stays: Qt 6.4.2's Windows plugin uses the DirectWrite font database whenever
  # DirectWrite 3 is on, and QtGui builds that database only with Direct2D.
  # Debian's sources leave out the Wintab headers the tablet support needs.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF
  -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_png=ON
  # Qt's own copies, compiled into its static libraries.
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
)

# Qt 6.4.2's Windows plugin asks for the dynamic OpenGL loader's state even when OpenGL is
# left out (fixed in later Qt): that check is taken only with OpenGL.
QT_FIXES=(-e 's|^#if QT_CONFIG(dynamicgl)$|#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)|')

build_win_qt() {  # PREFIX
  local src="$WORK/qt6-base" build="$WORK/qt6-base-build" file
  if resumable "$build"; then
    say "going on with the Qt build left in $build"
  else
    unpack_source qt6-base "$src"
    file="$src/src/plugins/platforms/windows/qwindowswindow.cpp"
    sed -i "${QT_FIXES[@]}" "$file"
    grep -q 'QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)' "$file" || die "the Qt fix no longer applies to $file"
    rm -rf "$build"
    cross_cmake "$src" "$build" "$1" "${QT_FLAGS[@]}"
  fi
  cross_build "$build"
  rm -rf "$src" "$build" "$build".*.log
}

qt_key() {
  engine_cache_key qt6-base "$(source_field qt6-base 2)" "${QT_FLAGS[@]}" "${QT_FIXES[@]}" \
    "$(toolchain_id)" "$(cmake --version | head -1)"
}

# --- PCRE2: the 8-bit library with Unicode and JIT, static.
PCRE2_FLAGS=(-DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF
  -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF
  -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF)

# A Debian source built with its CMake build into PREFIX; then the paths given (relative
# to PREFIX) are removed: what the program does not need.
build_win_cmake_source() {  # NAME PREFIX FLAGS_ARRAY_NAME [UNNEEDED...]
  local name=$1 prefix=$2 src="$WORK/$1" build="$WORK/$1-build"
  local -n flags=$3
  shift 3
  unpack_source "$name" "$src"
  rm -rf "$build"
  cross_cmake "$src" "$build" "$prefix" "${flags[@]}"
  cross_build "$build"
  relocate_pc "$prefix"/lib/pkgconfig/*.pc
  local unneeded
  for unneeded in "$@"; do
    rm -rf "${prefix:?}/$unneeded"
  done
  rm -rf "$src" "$build" "$build".*.log
}

build_win_pcre2() { build_win_cmake_source pcre2 "$1" PCRE2_FLAGS man share; }

pcre2_key() { engine_cache_key pcre2 "$(source_field pcre2 2)" "${PCRE2_FLAGS[@]}" "$(toolchain_id)"; }

# --- PortAudio: WASAPI and WMME, static. Its CMake build leaves WASAPI out with MinGW, so
# its autotools build is used, with three small fixes to the WASAPI source for the
# mingw-w64 headers: their file names are lower case, the MSVC-only include block is taken
# for MinGW too, and the device-name key comes from functiondiscoverykeys_devpkey.h
# (functiondiscoverykeys.h shares its include guard, so only one of them can be included).
PA_FLAGS=(--with-winapi=wmme,wasapi --enable-static --disable-shared --without-jack --without-alsa)
PA_WASAPI_FIXES=(
  -e 's|^#if defined(_MSC_VER) && (_MSC_VER >= 1400)$|#if (defined(_MSC_VER) \&\& (_MSC_VER >= 1400)) \|\| defined(__MINGW64_VERSION_MAJOR)|'
  -e 's|<Avrt.h>|<avrt.h>|' -e 's|<Audioclient.h>|<audioclient.h>|'
  -e 's|#include <functiondiscoverykeys.h>|#include <functiondiscoverykeys_devpkey.h>|'
)

build_win_portaudio() {
  local src="$WORK/portaudio" file
  unpack_source portaudio19 "$src"
  file="$src/src/hostapi/wasapi/pa_win_wasapi.c"
  sed -i "${PA_WASAPI_FIXES[@]}" "$file"
  grep -q '__MINGW64_VERSION_MAJOR' "$file" || die "the WASAPI fixes no longer apply to $file"
  # The old copies of the system headers it carries would shadow mingw-w64's own.
  rm -rf "$src/src/hostapi/wasapi/mingw-include"
  local log="$WORK/portaudio.log"
  (cd "$src" && "${NICE[@]}" ./configure --host="$TRIPLE" CC="$TRIPLE-gcc-posix" --prefix="$1" "${PA_FLAGS[@]}" &&
    "${NICE[@]}" make -j "$JOBS" && make install) >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; die "building PortAudio failed (whole log: $log)"; }
  rm -f "$1"/lib/*.la
  relocate_pc "$1"/lib/pkgconfig/*.pc
  rm -rf "$src" "$log"
}

portaudio_key() {
  engine_cache_key portaudio19 "$(source_field portaudio19 2)" "${PA_FLAGS[@]}" "${PA_WASAPI_FIXES[@]}" "$(toolchain_id)"
}

# --- libcurl: HTTP and HTTPS through Schannel (the system's certificate store), static.
CURL_FLAGS=(-DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON
  -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF
  -DUSE_WIN32_IDN=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DHTTP_ONLY=ON
  -DENABLE_MANUAL=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF)

build_win_curl() { build_win_cmake_source curl "$1" CURL_FLAGS bin/curl-config share/man; }

curl_key() { engine_cache_key curl "$(source_field curl 2)" "${CURL_FLAGS[@]}" "$(toolchain_id)"; }

# --- ggml + llama.cpp from the engines' pinned tarball: DLLs with ggml's CPU variants
# picked at run time (only those worth their build time, without the AMX one); their
# options, as on Linux, are in cmake/engine-options.cmake. whisper.cpp is compiled with the
# program, as on Linux.
ENGINE_WIN_OPTIONS=(-DVOCARRA_ENGINES_FOR=windows -C "$ENGINE_OPTIONS")

build_win_engines() {
  local build="$WORK/engines-build-$BUILD_KEY" launcher=()
  extract_llama
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if resumable "$build"; then
    say "going on with the engine build left in $build"
  else
    rm -rf "$build"
    cross_cmake "$TP/llama.cpp" "$build" "$1" "${ENGINE_WIN_OPTIONS[@]}" "${launcher[@]}"
  fi
  cross_build "$build"
  finish_engine_entry "$1"
  # The CPU variants left out were built empty (cmake/ggml-cpu-variants.cmake).
  local dll variants
  variants=$(engine_option VOCARRA_GGML_CPU_VARIANTS windows)
  for dll in "$1"/bin/ggml-cpu-*.dll; do
    [[ ";$variants;" == *";$(basename "$dll" .dll | sed 's/^ggml-cpu-//');"* ]] || rm -f "$dll"
  done
  rm -rf "$build" "$build".*.log
}

# Every option the Windows engine build gets from $ENGINE_OPTIONS, in the order the key
# takes them (reading fails when the file sets one that is not here).
ENGINE_WIN_KEY_OPTIONS=(BUILD_SHARED_LIBS CMAKE_SHARED_LIBRARY_PREFIX CMAKE_SHARED_MODULE_PREFIX
  GGML_NATIVE GGML_BACKEND_DL GGML_CPU_ALL_VARIANTS GGML_OPENMP LLAMA_BUILD_TESTS
  LLAMA_BUILD_EXAMPLES LLAMA_BUILD_TOOLS LLAMA_BUILD_SERVER LLAMA_CURL LLAMA_BUILD_COMMON
  LLAMA_BUILD_APP LLAMA_OPENSSL CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_SHARED_LINKER_FLAGS
  CMAKE_MODULE_LINKER_FLAGS CMAKE_PROJECT_ggml_INCLUDE VOCARRA_GGML_CPU_VARIANTS)

# The options' values, not the file they are written in, and paths without the checkout's
# place: a checkout anywhere finds the same entry.
engines_key() {
  local lines options
  lines=$(engine_options_as_flags windows "${ENGINE_WIN_KEY_OPTIONS[@]}") || return 1
  mapfile -t options <<<"$lines"
  engine_cache_key "$LLAMA_SHA512" "${options[@]/$ROOT\//}" "$(toolchain_id)" \
    "$(sha256sum <"$ROOT/cmake/ggml-cpu-variants.cmake")"
}

# ---------------------------------------------------------------- the program
# nlohmann-json is headers only and the same on every platform: the host's copy, offered
# through a folder of its own so no other host header is on the cross compiler's path.
host_headers() {
  local dir="$WIN_CACHE/host-headers"
  mkdir -p "$dir/include" "$dir/share/cmake"
  ln -sfn /usr/include/nlohmann "$dir/include/nlohmann"
  ln -sfn /usr/share/cmake/nlohmann_json "$dir/share/cmake/nlohmann_json"
  printf '%s\n' "$dir"
}

PROGRAMS=(vocarra vocarra-cli vocarra-model-check)

build_program() {  # QT PCRE2 PORTAUDIO CURL ENGINES
  local qt=$1 pcre2=$2 portaudio=$3 curl=$4 engines=$5 headers build="$OUT/build"
  headers=$(host_headers)
  extract_whisper
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # pkg-config reads only the cross-built dependencies' files.
  export PKG_CONFIG_LIBDIR="$pcre2/lib/pkgconfig:$portaudio/lib/pkgconfig" PKG_CONFIG_PATH=
  mkdir -p "$OUT"
  say "configuring the Windows build ($build)"
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DVOCARRA_BUILD_TESTS=OFF -DVOCARRA_BUILD_BENCH=OFF \
    "-DVOCARRA_WIN_PREFIX=$qt;$pcre2;$portaudio;$curl;$engines;$headers" \
    "-DCMAKE_PREFIX_PATH=$qt;$curl;$engines;$headers" -DVOCARRA_ENGINES_DIR="$engines" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "-DCMAKE_EXE_LINKER_FLAGS=-static -s" \
    -DCMAKE_CXX_FLAGS=-DPCRE2_STATIC >"$OUT/configure.log" 2>&1 ||
    { tail -n 40 "$OUT/configure.log" >&2; die "configuring the Windows build failed (whole log: $OUT/configure.log)"; }
  say "building ${PROGRAMS[*]}"
  "${NICE[@]}" cmake --build "$build" -j "$JOBS" --target "${PROGRAMS[@]}" >"$OUT/build.log" 2>&1 ||
    { grep -B2 -A12 -m3 'error' "$OUT/build.log" >&2 || tail -n 40 "$OUT/build.log" >&2; die "the Windows build failed (whole log: $OUT/build.log)"; }
}

VERSION=$(sed -n 's/^project(Vocarra VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
PACKAGE_DIR="$OUT/Vocarra"
ZIP="$OUT/Vocarra-$VERSION-windows-x64.zip"
INSTALLER="$OUT/Vocarra-$VERSION-windows-x64-setup.exe"

# The packages, by CPack from the install rules, and the same folder unpacked for the
# Wine checks.
pack() {
  local build="$OUT/build"
  rm -rf "$PACKAGE_DIR" "$ZIP" "$INSTALLER" "$OUT/_CPack_Packages"
  cmake --install "$build" --prefix "$PACKAGE_DIR" >"$OUT/install.log" 2>&1 ||
    { tail -n 20 "$OUT/install.log" >&2; die "installing into $PACKAGE_DIR failed (whole log: $OUT/install.log)"; }
  (cd "$OUT" && cpack --config "$build/CPackConfig.cmake" -B "$OUT") >"$OUT/cpack.log" 2>&1 ||
    { tail -n 40 "$OUT/cpack.log" >&2; die "cpack failed (whole log: $OUT/cpack.log)"; }
  rm -rf "$OUT/_CPack_Packages"
  local f
  for f in "$ZIP" "$INSTALLER"; do
    [ -f "$f" ] || die "cpack left no $f (log: $OUT/cpack.log)"
    say "package: $f ($(du -k "$f" | cut -f1) KiB)"
  done
}

DEPS=(qt pcre2 portaudio curl engines)

# Says which built dependencies the cache lacks for this checkout; exit 0 when none.
status_report() {
  command -v "$TRIPLE-g++-posix" >/dev/null || { echo "the mingw-w64 cross compiler is not installed"; return 1; }
  local missing=() name
  for name in "${DEPS[@]}"; do
    engine_cache_verify "$WIN_CACHE/deps/$name-$("${name}_key")" || missing+=("$name")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "the cache ($WIN_CACHE/deps) holds no built ${missing[*]} for this checkout"
    return 1
  fi
  echo "the cache holds every built dependency"
}

main() {
  local what=${1:-all}
  mkdir -p "$WIN_CACHE"
  case "$what" in
    deps | all) ;;
    status)
      status_report
      return
      ;;
    *) die "usage: $0 [deps|status]" ;;
  esac
  [ "${VOCARRA_SKIP_APT:-0}" = "1" ] || install_windows_packages
  local qt pcre2 portaudio curl engines
  pcre2=$(entry pcre2)
  portaudio=$(entry portaudio)
  curl=$(entry curl)
  qt=$(entry qt)
  engines=$(entry engines)
  say "dependencies: $qt $pcre2 $portaudio $curl $engines"
  [ "$what" = all ] || return 0
  local start=$SECONDS
  build_program "$qt" "$pcre2" "$portaudio" "$curl" "$engines"
  pack
  say "program built and packed in $((SECONDS - start)) s"
}

# Sourced (by the tests), it only defines its functions.
# The exit belongs to the same compound command as the call, so a run never reads past it
# (an edit to this file while it runs cannot change what the run does next).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
  exit
fi
