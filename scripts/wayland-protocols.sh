#!/usr/bin/env bash
# Leaves the Wayland protocol files the wlroots typing backend is generated from in a
# folder of the cache and prints that folder:
#
#   scripts/wayland-protocols.sh            fetch (once) and print the folder
#   VOCARRA_CACHE=DIR ...                   the cache (default ~/.cache/vocarra)
#
# Debian bookworm's wayland-protocols (1.31) holds neither the data-control protocol nor
# the virtual keyboard's (nor the list of windows that tells the focused one, nor the
# layer shell the recording indicator is shown on); Debian's wlroots source holds them all. It is fetched with
# apt-get source through a private list of deb-src twins of the system's bookworm entries
# (the system's apt set-up is left as it is), checked against the pinned SHA-256 of its
# .dsc and the .dsc's SHA-256 of every other file, and only the protocol files are kept.
# The CMake configure runs this when the folder is not given (VOCARRA_WAYLAND_PROTOCOLS).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=engine-cache.sh
. "$ROOT/scripts/engine-cache.sh"

say() { printf '[wayland-protocols] %s\n' "$*" >&2; }
die() { printf '[wayland-protocols] ERROR: %s\n' "$*" >&2; exit 1; }

# The source package, its version and the SHA-256 of its .dsc.
NAME=wlroots
VERSION=0.15.1-6
DSC_SHA256=0bf77f11a3bb46a70a926eee782089b8f5201fb22320ea726d864aad8fbc2880
# The files kept, as they lie in the unpacked source.
PROTOCOLS=(
  protocol/wlr-data-control-unstable-v1.xml
  protocol/virtual-keyboard-unstable-v1.xml
  protocol/wlr-foreign-toplevel-management-unstable-v1.xml
  protocol/wlr-layer-shell-unstable-v1.xml
)

CACHE="$(dirname "$(engine_cache_root)")/wayland"
OUT="$CACHE/protocols-$NAME-$VERSION"
APT_DIR="$CACHE/apt"
DSC="${NAME}_${VERSION}.dsc"

whole() {  # every protocol file is there
  local p
  for p in "${PROTOCOLS[@]}"; do [ -s "$OUT/$(basename "$p")" ] || return 1; done
}

if whole; then
  printf '%s\n' "$OUT"
  exit 0
fi

# Every file the .dsc in DIR names is there with the SHA-256 the .dsc gives it, and the
# .dsc is the pinned one.
dsc_ok() {  # DIR
  local dir=$1 sums
  [ -f "$dir/$DSC" ] && [ "$(sha256sum "$dir/$DSC" | cut -d' ' -f1)" = "$DSC_SHA256" ] || return 1
  sums=$(awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on && NF==3 {print $1 "  " $3}' "$dir/$DSC")
  [ -n "$sums" ] || return 1
  (cd "$dir" && printf '%s\n' "$sums" | sha256sum --quiet --strict -c - >/dev/null 2>&1)
}

apt_private() {
  printf '%s\n' -o "Dir::Etc::sourcelist=$APT_DIR/sources.list" -o "Dir::Etc::sourceparts=$APT_DIR/parts" \
    -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache" -o "APT::Sandbox::User=$(id -un)"
}

# deb-src twins of the entries of this release's suites (third-party ones left out), as
# one-line entries and deb822 stanzas.
prepare_private_apt() {
  local codename f
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
  rm -rf "$APT_DIR"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/parts"
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ "^" c "(-[a-z]+)?$") { sub(/^deb /, "deb-src "); print; break } }' \
      >"$APT_DIR/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      function flush() { if (deb && suite) printf "%s\n", stanza; stanza = ""; deb = 0; suite = 0 }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) deb = 1; stanza = stanza "Types: deb-src\n"; next }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i ~ "^" c "(-[a-z]+)?$") suite = 1 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$f" >"$APT_DIR/parts/$(basename "$f")"
  done
  grep -qs . "$APT_DIR/sources.list" "$APT_DIR"/parts/*.sources ||
    die "the system's apt sources name no $codename suite to take deb-src entries from"
  local opts
  mapfile -t opts < <(apt_private)
  apt-get "${opts[@]}" -q update >"$APT_DIR/update.log" 2>&1 ||
    { tail -n 20 "$APT_DIR/update.log" >&2; die "apt-get update of the private deb-src list failed"; }
}

command -v dpkg-source >/dev/null || die "dpkg-source is missing (Debian's dpkg-dev)"
mkdir -p "$CACHE"
prepare_private_apt
tmp="$CACHE/fetch.$$"
rm -rf "$tmp" && mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
say "fetching the Debian sources of $NAME $VERSION"
mapfile -t opts < <(apt_private)
(cd "$tmp" && apt-get "${opts[@]}" -q source --download-only "$NAME=$VERSION" >"$tmp/fetch.log" 2>&1) ||
  { tail -n 20 "$tmp/fetch.log" >&2; die "apt-get source $NAME=$VERSION failed (is the pinned version still served? apt-cache showsrc $NAME lists what is)"; }
dsc_ok "$tmp" ||
  die "$NAME $VERSION does not match its pinned .dsc (SHA-256 $DSC_SHA256) and the hashes it lists; nothing was kept"
dpkg-source --no-copy --skip-patches -x "$tmp/$DSC" "$tmp/src" >"$tmp/unpack.log" 2>&1 ||
  { tail -n 20 "$tmp/unpack.log" >&2; die "dpkg-source could not unpack $NAME"; }
rm -rf "$OUT.new" && mkdir -p "$OUT.new"
for p in "${PROTOCOLS[@]}"; do
  [ -s "$tmp/src/$p" ] || die "$NAME $VERSION holds no $p"
  cp "$tmp/src/$p" "$OUT.new/"
done
rm -rf "$OUT"
mv -T "$OUT.new" "$OUT"
say "kept ${#PROTOCOLS[@]} protocol files in $OUT"
printf '%s\n' "$OUT"
