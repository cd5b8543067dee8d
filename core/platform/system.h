#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>

namespace vocarra {

// Full path of the running executable, or empty when the system cannot tell.
std::filesystem::path executable_path();

// Writes `bytes` as the whole content of `path` (created or emptied) and waits until
// they are on the disk. Throws std::runtime_error with the system's reason.
void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes);

// The local calendar time of `t`.
std::tm local_time(std::time_t t);

}  // namespace vocarra
