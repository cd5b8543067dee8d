#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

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

// Called next in main: every file and folder the process creates from then on (the
// data folder, its files, the downloaded models) is for its user alone. POSIX: a umask
// of 077. Windows: nothing to do; new files inherit the ACL of the user's profile.
void create_private_files();

// Narrows an existing file or folder (never the target of a symbolic link) to its
// owner: POSIX modes 0600 and 0700. True when it had wider access and was narrowed;
// false when it was private already, on an error (set in `ec`), and always on Windows.
bool make_private(const std::filesystem::path& path, std::error_code& ec);

// Whether standard output is a terminal (a person is watching it), as opposed to a
// file, a pipe or a session journal.
bool standard_output_is_terminal();

// Appends `bytes` to `path` in one write, creating the file for the user alone when it
// is missing. False on any failure.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes) noexcept;

}  // namespace vocarra
