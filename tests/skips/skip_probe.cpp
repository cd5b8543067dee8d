// A test program with one case that runs and one that skips itself, for skips_test.py.
#include <gtest/gtest.h>

TEST(SkipProbe, Runs) {
    SUCCEED();
}

TEST(SkipProbe, SkipsItself) {
    GTEST_SKIP() << "the probe always skips";
}
