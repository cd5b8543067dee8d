#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vocarra {

// Processor ticks read from Linux's /proc/stat: all of them, and the part that was busy.
struct ProcStatTicks {
    unsigned long long total = 0;
    unsigned long long busy = 0;
};

// The ticks of the processors numbered in `processors`, summed from the "cpuN" lines of
// /proc/stat's text; nothing when one of them has no well-formed line.
std::optional<ProcStatTicks> processor_ticks(std::string_view proc_stat,
                                             const std::vector<int>& processors);

}  // namespace vocarra
