#!/usr/bin/env bash
# The engine cache: built engines kept outside the checkout, so a fresh clone on a
# machine that built them once does not build them again.
#
# An entry is a folder named by its key (what went into the build: the two tarballs'
# integrity, the build flags, the compiler and, for a native build, the CPU it targets)
# holding the installed engines and a MANIFEST of every file's SHA-256, written last.
# An entry without a MANIFEST, or whose files do not match it, is damaged: it is removed
# and the engines are built again.
#
# The Windows build keeps its dependencies the same way (scripts/build-windows.sh): one
# protocol, engine_cache_entry, stores every entry.
#
# Sourced by scripts/bootstrap.sh and scripts/build-windows.sh; run directly for the tests:
#   engine-cache.sh verify ENTRY        exit 0 when ENTRY is whole
#   engine-cache.sh seal ENTRY          write ENTRY's MANIFEST
#   engine-cache.sh lookup KEY          print the whole entry for KEY, or nothing
#                                       (a damaged entry is removed)
#   engine-cache.sh entry ENTRY KEY COMMAND...
#                                       print ENTRY, built by COMMAND first when not whole

# Where entries live: VOCARRA_CACHE, else the user's cache folder.
engine_cache_root() {
  printf '%s/engines' "${VOCARRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vocarra}"
}

# The key of a build from its inputs, given as arguments (one per line in the hash).
engine_cache_key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-32
}

engine_cache_seal() {  # ENTRY
  local entry=$1 list
  # Listed beside the entry, so the list is not one of the files it lists.
  list=$(mktemp "$entry.manifest.XXXXXX")
  (cd "$entry" && find . -type f ! -name MANIFEST -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum >"$list") && mv "$list" "$entry/MANIFEST"
}

engine_cache_verify() {  # ENTRY
  local entry=$1
  [ -f "$entry/MANIFEST" ] || return 1
  [ -s "$entry/MANIFEST" ] || return 1
  # Every listed file matches, and no file was added beside them.
  (cd "$entry" && sha256sum --quiet --strict -c MANIFEST >/dev/null 2>&1) || return 1
  local listed present
  listed=$(wc -l <"$entry/MANIFEST")
  present=$(cd "$entry" && find . -type f ! -name MANIFEST | wc -l)
  [ "$listed" -eq "$present" ]
}

engine_cache_lookup() {  # KEY
  engine_cache_take "$(engine_cache_root)/$1"
}

# Prints ENTRY when it is whole; removes it when it is damaged.
engine_cache_take() {  # ENTRY
  local entry=$1
  [ -d "$entry" ] || return 0
  if engine_cache_verify "$entry"; then
    printf '%s\n' "$entry"
  else
    printf '[engine-cache] %s is damaged: removed, it is built again\n' "$entry" >&2
    rm -rf "$entry"
  fi
}

# Prints ENTRY once it is whole. When the cache holds no whole entry there, runs
# COMMAND... TMP (its output to standard error), TMP being a fresh folder beside ENTRY to
# install into, then stores TMP as ENTRY: its KEY and the build's time (BUILD-SECONDS)
# written, sealed, moved into place. A command that fails stores nothing. Another process
# may store the same entry meanwhile: either copy will do.
engine_cache_entry() {  # ENTRY KEY COMMAND...
  local entry=$1 key=$2 found
  shift 2
  found=$(engine_cache_take "$entry")
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    return
  fi
  local tmp="$entry.tmp.$$" start=$SECONDS
  rm -rf "$tmp"
  mkdir -p "$tmp"
  "$@" "$tmp" >&2 || { rm -rf "$tmp"; return 1; }
  printf '%s\n' "$key" >"$tmp/KEY"
  printf '%s\n' $((SECONDS - start)) >"$tmp/BUILD-SECONDS"
  engine_cache_seal "$tmp"
  mv -T "$tmp" "$entry" 2>/dev/null || rm -rf "$tmp"
  engine_cache_verify "$entry" ||
    { printf '[engine-cache] the build left no whole entry in %s\n' "$entry" >&2; return 1; }
  printf '%s\n' "$entry"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    verify) engine_cache_verify "$2" ;;
    seal) engine_cache_seal "$2" ;;
    lookup) engine_cache_lookup "$2" ;;
    entry) shift && engine_cache_entry "$@" ;;
    *)
      echo "usage: $0 verify ENTRY | seal ENTRY | lookup KEY | entry ENTRY KEY COMMAND..." >&2
      exit 2
      ;;
  esac
fi
