#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/platform/cpu_times.h"

namespace vocarra {

std::optional<CpuTimes> read_cpu_times() noexcept {
    try {
        // The first line of /proc/stat: "cpu user nice system idle iowait irq softirq steal ...",
        // in clock ticks summed over the processors.
        std::ifstream in("/proc/stat");
        std::string label;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0,
                           softirq = 0, steal = 0;
        if (!(in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) ||
            label != "cpu") {
            return std::nullopt;
        }
        const long ticks = ::sysconf(_SC_CLK_TCK);
        if (ticks <= 0) {
            return std::nullopt;
        }
        const double hz = static_cast<double>(ticks);
        rusage self{};
        if (::getrusage(RUSAGE_SELF, &self) != 0) {
            return std::nullopt;
        }
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        CpuTimes t;
        t.busy = static_cast<double>(user + nice + system + irq + softirq + steal) / hz;
        t.total = t.busy + static_cast<double>(idle + iowait) / hz;
        t.self = seconds(self.ru_utime) + seconds(self.ru_stime);
        return t;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vocarra
