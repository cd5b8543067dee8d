# Sourced by the shell tests: skip REASON says why the test cannot run here and exits 77,
# which CTest reports as skipped. With VOCARRA_REQUIRE_ALL=1 (set by CI) every tool must be
# there, and a skip is a failure.
skip() {
    echo "skipped: $*"
    if [ "${VOCARRA_REQUIRE_ALL:-0}" = 1 ]; then
        echo "FAILED: VOCARRA_REQUIRE_ALL=1 is set, so a skip is a failure"
        exit 1
    fi
    exit 77
}
