#!/bin/sh
# Builds the libFuzzer targets of the text passes with clang++ and runs each for a while.
#   run_fuzz.sh SOURCE_ROOT WORK_DIR [SECONDS_EACH]
# Exits 77 (skipped) when clang++ with libFuzzer is not available.
set -eu
ROOT=$1
WORK=$2
SECONDS_EACH=${3:-20}
CXX=${FUZZ_CXX:-clang++}
FUZZ_DIR="$ROOT/tests/text/fuzz"
FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
. "$ROOT/tests/support/skip.sh"

mkdir -p "$WORK/obj" "$WORK/bin"
if ! command -v "$CXX" >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' |
     "$CXX" $FLAGS -x c++ - -o "$WORK/bin/probe" >/dev/null 2>&1; then
    skip "clang++ with libFuzzer is not available"
fi
LAUNCH=""
if command -v ccache >/dev/null 2>&1; then
    LAUNCH=ccache
fi
PCRE2_CFLAGS=$(pkg-config --cflags libpcre2-8)
PCRE2_LIBS=$(pkg-config --libs libpcre2-8)

# The text library and the core toolkit it uses, without a main; each target links them.
# Compiled every time (ccache keeps that cheap): a changed header must not leave a stale
# object behind.
OBJS=""
for src in "$ROOT"/text/*.cpp "$ROOT"/core/utf8.cpp; do
    obj="$WORK/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    $LAUNCH "$CXX" $FLAGS -fsanitize=fuzzer-no-link $PCRE2_CFLAGS -I"$ROOT" \
        -c "$src" -o "$obj"
    OBJS="$OBJS $obj"
done

status=0
for target in fuzz_fast_cleanup fuzz_fix_spoken_addresses fuzz_apply_replacements fuzz_learn_from_edit; do
    "$CXX" $FLAGS -I"$ROOT" "$FUZZ_DIR/$target.cpp" $OBJS $PCRE2_LIBS -o "$WORK/bin/$target"
    mkdir -p "$WORK/corpus/$target"
    echo "== $target: ${SECONDS_EACH}s"
    if ! (cd "$WORK" && "$WORK/bin/$target" "$WORK/corpus/$target" -dict="$FUZZ_DIR/text.dict" \
            -max_total_time="$SECONDS_EACH" -timeout=5 -max_len=4096 -rss_limit_mb=2048 \
            -print_final_stats=1 2>"$WORK/$target.log"); then
        tail -n 60 "$WORK/$target.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$WORK/$target.log" || true
    fi
done
exit $status
