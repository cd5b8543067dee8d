#pragma once

#include <string>
#include <vector>

namespace vocarra::bench {

// Runs a program (looked up on PATH) with these arguments, without a shell, and waits
// for it. True when it ran and exited with status 0.
bool run_program(const std::vector<std::string>& argv);

}  // namespace vocarra::bench
