#include <windows.h>
// After windows.h. Version 2: GetProcessMemoryInfo from kernel32, no extra library.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <string>
#include <system_error>

#include "core/path_text.h"
#include "core/platform/process.h"
#include "core/windows_command_line.h"

namespace vocarra {

namespace {

// Exit codes of a process that aborted (3, from abort()) or faulted (NTSTATUS errors).
bool is_crash(DWORD code) {
    return code == 3 || code >= 0xC0000000u;
}

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h) {
            CloseHandle(h);
        }
    }
};

}  // namespace

ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds deadline) {
    // The arguments are UTF-8 text: a plain std::string would be read in the code page.
    std::vector<std::wstring> words{program.wstring()};
    for (const auto& a : args) {
        words.push_back(path_from_utf8(a).wstring());
    }
    std::wstring line = windows_command_line(words);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi)) {
        return {ChildEnd::not_started, 0,
                path_to_utf8(program) + ": " +
                    std::system_category().message(static_cast<int>(GetLastError()))};
    }
    Handle process{pi.hProcess};
    Handle thread{pi.hThread};
    const DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(deadline.count()));
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        return {ChildEnd::timed_out, 0, {}};
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) {
        return {ChildEnd::killed, 0, {}};
    }
    if (is_crash(code)) {
        return {ChildEnd::crashed, 0, {}};
    }
    return {ChildEnd::exited, static_cast<int>(code), {}};
}

std::string program_file_name(std::string_view stem) {
    return std::string(stem) + ".exe";
}

std::optional<std::uint64_t> cap_own_memory_growth(std::uint64_t bytes) {
    // A job of its own with a per-process cap on committed memory. A process that is
    // already in a job with a lower cap keeps that one.
    std::uint64_t in_use = 0;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        in_use = static_cast<std::uint64_t>(counters.PrivateUsage);
    }
    std::optional<std::uint64_t> before;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION current{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &current,
                                  sizeof current, nullptr) &&
        (current.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)) {
        const auto cap = static_cast<std::uint64_t>(current.ProcessMemoryLimit);
        before = cap > in_use ? cap - in_use : 0;
        if (*before <= bytes) {
            return before;
        }
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        return before;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(in_use + bytes);
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit)) {
        AssignProcessToJobObject(job, GetCurrentProcess());
    }
    // The job lives as long as this process: the handle is left open on purpose.
    return before;
}

std::optional<std::uint64_t> available_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.ullAvailPhys);
}

}  // namespace vocarra
