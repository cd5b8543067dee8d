#pragma once

// Skipped tests under CI. A test that cannot run here (no X display, no sound server, a
// missing tool) skips itself; with VOCARRA_REQUIRE_ALL=1 (set by CI) every rig must be
// there, and a run that skipped anything fails. Each test main ends with
// `return vocarra::test::finish_run(RUN_ALL_TESTS());`.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vocarra::test {

inline bool rigs_required() {
    const char* value = std::getenv("VOCARRA_REQUIRE_ALL");
    return value && std::strcmp(value, "1") == 0;
}

inline int finish_run(int status) {
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (status != 0 || unit.skipped_test_count() == 0 || !rigs_required()) {
        return status;
    }
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const auto& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const auto& info = *suite.GetTestInfo(t);
            if (info.should_run() && info.result()->Skipped()) {
                std::fprintf(stderr, "FAILED: %s.%s was skipped\n", suite.name(), info.name());
            }
        }
    }
    std::fprintf(stderr, "FAILED: VOCARRA_REQUIRE_ALL=1 is set, so a skip is a failure\n");
    return 1;
}

}  // namespace vocarra::test
