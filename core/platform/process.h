#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vocarra {

// How a child process ended.
enum class ChildEnd {
    exited,       // it returned or called exit: see `code`
    crashed,      // aborted or faulted (an assertion, a bad memory access)
    killed,       // stopped from outside (the system's out-of-memory killer, a user)
    timed_out,    // still running at the deadline; it was killed
    not_started,  // the program could not be started: see `detail`
};

struct ChildOutcome {
    ChildEnd end = ChildEnd::not_started;
    int code = 0;        // the exit code when it exited
    std::string detail;  // why it did not start
};

// Runs `program` with `args` (standard streams shared with this process) and waits for
// it, at most until `deadline` has passed. Never throws for the child's own failures.
ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds deadline);

// Caps the memory this process may take at what it uses now plus `bytes` (never raising a
// lower cap already in force). Gives the room the cap that was in force before left beyond
// what is used now, or nullopt when there was no cap.
std::optional<std::uint64_t> cap_own_memory_growth(std::uint64_t bytes);

// The memory the system could give a process now, or nullopt when it cannot tell.
std::optional<std::uint64_t> available_memory();

// The file name of a program of this platform ("name", "name.exe").
std::string program_file_name(std::string_view stem);

}  // namespace vocarra
