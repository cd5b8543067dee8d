#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/cpu_times.h"
#include "core/platform/proc_stat.h"

namespace vocarra {

namespace {

// The processors this process may run on (taskset, a container's cpuset); nothing when
// the system does not tell.
std::vector<int> allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return out;
    }
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) {
            out.push_back(i);
        }
    }
    return out;
}

}  // namespace

unsigned usable_processors() noexcept {
    try {
        if (const std::vector<int> allowed = allowed_processors(); !allowed.empty()) {
            return static_cast<unsigned>(allowed.size());
        }
    } catch (...) {
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

std::optional<CpuTimes> read_cpu_times() noexcept {
    try {
        // Only the processors this process may run on count: work elsewhere does not take
        // them from it.
        const std::vector<int> allowed = allowed_processors();
        std::ifstream in("/proc/stat");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const std::optional<ProcStatTicks> ticks = processor_ticks(text, allowed);
        const long hz = ::sysconf(_SC_CLK_TCK);
        if (!ticks || hz <= 0) {
            return std::nullopt;
        }
        rusage self{};
        if (::getrusage(RUSAGE_SELF, &self) != 0) {
            return std::nullopt;
        }
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        CpuTimes t;
        t.busy = static_cast<double>(ticks->busy) / static_cast<double>(hz);
        t.total = static_cast<double>(ticks->total) / static_cast<double>(hz);
        t.self = seconds(self.ru_utime) + seconds(self.ru_stime);
        t.step = 1.0 / static_cast<double>(hz);
        return t;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vocarra
