#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "core/platform/cpu_times.h"

namespace vocarra {

namespace {

double seconds(const FILETIME& f) {
    ULARGE_INTEGER v;
    v.LowPart = f.dwLowDateTime;
    v.HighPart = f.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;  // 100 ns units
}

}  // namespace

unsigned usable_processors() noexcept {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// Windows counts the machine's processors together.
std::optional<CpuTimes> read_cpu_times() noexcept {
    FILETIME idle, kernel, user;  // kernel time includes the idle time
    FILETIME created, exited, self_kernel, self_user;
    if (!GetSystemTimes(&idle, &kernel, &user) ||
        !GetProcessTimes(GetCurrentProcess(), &created, &exited, &self_kernel, &self_user)) {
        return std::nullopt;
    }
    CpuTimes t;
    t.total = seconds(kernel) + seconds(user);
    t.busy = t.total - seconds(idle);
    t.self = seconds(self_kernel) + seconds(self_user);
    t.step = 1.0 / 64;  // the times move at the clock's interrupt, 15.6 ms by default
    return t;
}

}  // namespace vocarra
