#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/platform/process.h"

extern char** environ;

namespace vocarra {

namespace {

// How often a running child is looked at while waiting for it.
constexpr auto POLL = std::chrono::milliseconds(10);

ChildOutcome outcome_of(int status) {
    if (WIFEXITED(status)) {
        return {ChildEnd::exited, WEXITSTATUS(status), {}};
    }
    switch (WTERMSIG(status)) {
        case SIGABRT:
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
        case SIGTRAP:
            return {ChildEnd::crashed, 0, {}};
        default:
            return {ChildEnd::killed, 0, {}};
    }
}

}  // namespace

ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds deadline) {
    std::vector<std::string> owned;
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, owned.front().c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        return {ChildEnd::not_started, 0, program.string() + ": " + std::strerror(rc)};
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            return outcome_of(status);
        }
        if (got < 0 && errno != EINTR) {
            return {ChildEnd::killed, 0, std::strerror(errno)};
        }
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {ChildEnd::timed_out, 0, {}};
        }
        std::this_thread::sleep_for(POLL);
    }
}

std::string program_file_name(std::string_view stem) {
    return std::string(stem);
}

std::optional<std::uint64_t> cap_own_memory_growth(std::uint64_t bytes) {
    // The address space in use now: the sanitizers alone reserve terabytes of it.
    std::uint64_t in_use = 0;
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) {
                in_use = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
                break;
            }
        }
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) {
        return std::nullopt;
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        limit.rlim_cur = static_cast<rlim_t>(in_use + bytes);
        ::setrlimit(RLIMIT_AS, &limit);
        return std::nullopt;
    }
    const std::uint64_t before = limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0;
    if (before > bytes) {
        limit.rlim_cur = static_cast<rlim_t>(in_use + bytes);
        ::setrlimit(RLIMIT_AS, &limit);
    }
    return before;
}

std::optional<std::uint64_t> available_memory() {
    // Linux tells what it could free for a new process too (page cache and the like).
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return kib * 1024;
        }
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace vocarra
