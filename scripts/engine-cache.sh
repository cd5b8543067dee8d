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
# Sourced by scripts/bootstrap.sh; run directly for the tests:
#   engine-cache.sh verify ENTRY        exit 0 when ENTRY is whole
#   engine-cache.sh seal ENTRY          write ENTRY's MANIFEST
#   engine-cache.sh lookup KEY          print the whole entry for KEY, or nothing
#                                       (a damaged entry is removed)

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
  local entry
  entry="$(engine_cache_root)/$1"
  [ -d "$entry" ] || return 0
  if engine_cache_verify "$entry"; then
    printf '%s\n' "$entry"
  else
    printf '[engine-cache] %s is damaged: removed, the engines are built again\n' "$entry" >&2
    rm -rf "$entry"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    verify) engine_cache_verify "$2" ;;
    seal) engine_cache_seal "$2" ;;
    lookup) engine_cache_lookup "$2" ;;
    *)
      echo "usage: $0 verify ENTRY | seal ENTRY | lookup KEY" >&2
      exit 2
      ;;
  esac
fi
