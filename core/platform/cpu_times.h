#pragma once

#include <optional>

namespace vocarra {

// Processor seconds counted since some fixed moment: all processors' time, the part of
// it that was busy, and the part this process used.
struct CpuTimes {
    double total = 0;
    double busy = 0;
    double self = 0;
    // Processor seconds one count of a processor's busy and total counters stands for
    // (0 when they count finely): a reading may fall anywhere within a count.
    double step = 0;
};

// The counters now, over the processors this process may run on where the system tells
// them apart (Linux), else over all; nothing when the system does not tell.
std::optional<CpuTimes> read_cpu_times() noexcept;

// How many processors this process may run on (its affinity: taskset, a container's
// share), at least 1.
unsigned usable_processors() noexcept;

}  // namespace vocarra
