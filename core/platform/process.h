#pragma once

#include <chrono>
#include <filesystem>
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

// The file name of a program of this platform ("name", "name.exe").
std::string program_file_name(std::string_view stem);

}  // namespace vocarra
