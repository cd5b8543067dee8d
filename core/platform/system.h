#pragma once

#include <ctime>
#include <filesystem>

namespace vocarra {

// Full path of the running executable, or empty when the system cannot tell.
std::filesystem::path executable_path();

// The local calendar time of `t`.
std::tm local_time(std::time_t t);

}  // namespace vocarra
