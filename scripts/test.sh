#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   0. the format check (clang-format),
#   1. the release-with-debug-info build and every test (with the X and audio rigs up),
#   2. the Windows backend compile check, and where Wine is installed the platform sources'
#      handling of profile folders named in other scripts (tests/windows/unicode_probe.sh),
#   3. the Windows program built and started under Wine (tests/windows/wine_checks.py),
#      and its installer installed, started and uninstalled there
#      (tests/windows/installer_checks.py), from the cross-built dependencies in the cache
#      (scripts/build-windows.sh deps),
#   4. the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer,
#   5. the tests labelled "tsan" under ThreadSanitizer.
# VOCARRA_QUICK=1 skips the sanitizer builds (for a fast local round).
#
# The Windows stage needs Qt, PCRE2, PortAudio, libcurl and the engines cross-built for
# Windows, about an hour on two cores the first time: more than this command can add to
# a fresh machine. So it runs from the cache that scripts/build-windows.sh deps fills; a
# machine without it skips the stage with a line saying how to build it, and with
# VOCARRA_REQUIRE_ALL=1 (CI) that is a failure like any skip.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# ccache keys paths relative to the checkout and leaves the build folder out of them, so a
# fresh clone elsewhere on this machine reuses what an earlier clone compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

START=$SECONDS
step() { printf '\n=== %s (at %d min %02d s) ===\n' "$*" $(((SECONDS - START) / 60)) $(((SECONDS - START) % 60)); }

step "set-up"
scripts/bootstrap.sh
# Says why the Windows stage cannot run and how to make it run; with VOCARRA_REQUIRE_ALL=1
# the run fails there (at the start, before the long stages).
windows_cache_missing() {  # WHY
  echo "Windows build skipped: $1. Build it with: scripts/build-windows.sh deps (about an" \
    "hour on two cores the first time), then this stage runs."
  if [ "${VOCARRA_REQUIRE_ALL:-0}" = "1" ]; then
    echo "FAILED: VOCARRA_REQUIRE_ALL=1 is set, so the Windows stage must run" >&2
    exit 1
  fi
}
if [ "${VOCARRA_REQUIRE_ALL:-0}" = "1" ] && ! why=$(scripts/build-windows.sh status); then
  windows_cache_missing "$why"
fi
step "format check"
scripts/check-format.sh

# Every test has a time-out: 60 s unless its own TIMEOUT says otherwise (the presets),
# so a hang costs a minute.
run_suite() {  # preset [ctest args...]
  local preset=$1; shift
  step "build ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  step "tests ($preset)"
  scripts/with-rigs.sh ctest --preset "$preset" -j "$JOBS" "$@"
}

run_suite dev
step "Windows backends compile check"
scripts/check-windows.sh
step "Windows file names in any script under Wine (the platform sources alone)"
if command -v wine >/dev/null; then
  scripts/with-rigs.sh tests/windows/unicode_probe.sh
else
  echo "skipped: no wine here (scripts/build-windows.sh installs it)"
fi
step "Windows build under Wine"
if why=$(scripts/build-windows.sh status); then
  scripts/build-windows.sh
  # With the profiles named in other scripts (José, Иван, 李明): about two minutes more.
  VOCARRA_WINE_UNICODE=1 scripts/with-rigs.sh python3 tests/windows/wine_checks.py \
    build/windows/Vocarra build/dev
  scripts/with-rigs.sh python3 tests/windows/installer_checks.py \
    build/windows/Vocarra-*-windows-x64-setup.exe build/windows/Vocarra
else
  windows_cache_missing "$why"
fi
if [ "${VOCARRA_QUICK:-0}" != "1" ]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite asan -LE 'slow|nosan'
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp"
  run_suite tsan -L tsan
fi
step "all tests passed"
