#pragma once

#include <chrono>

namespace vocarra::test {

// How long a test waits for something a healthy run does in well under a second: room
// for a loaded machine and the sanitizers, and well short of the test's own TIMEOUT, so
// a fault fails the assertion that waited instead of hanging until ctest kills the test.
inline constexpr std::chrono::seconds WAIT_LIMIT{20};

}  // namespace vocarra::test
