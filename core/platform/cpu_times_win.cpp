#include <windows.h>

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
    return t;
}

}  // namespace vocarra
