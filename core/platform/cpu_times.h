#pragma once

#include <optional>

namespace vocarra {

// Processor seconds counted since some fixed moment: all processors' time, the part of
// it that was busy, and the part this process used.
struct CpuTimes {
    double total = 0;
    double busy = 0;
    double self = 0;
};

// The counters now; nothing when the system does not tell.
std::optional<CpuTimes> read_cpu_times() noexcept;

}  // namespace vocarra
