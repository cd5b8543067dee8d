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

// Moves the file `from` over `to` in one step: `to` is the old file or the new one, never
// missing or partial, whenever the move stops. Throws std::filesystem::filesystem_error.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The local calendar time of `t`.
std::tm local_time(std::time_t t);

// Called first thing in main. Makes writes to a standard stream that nobody reads
// (a closed pipe, no console) fail quietly instead of ending the process, and gives
// a standard stream that was closed at start the null device, so no file or socket
// opened later takes its number and receives what is meant for that stream.
void protect_standard_streams();

}  // namespace vocarra
