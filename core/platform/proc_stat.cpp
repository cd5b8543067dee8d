#include "core/platform/proc_stat.h"

#include <algorithm>
#include <charconv>

namespace vocarra {

namespace {

// "user nice system idle iowait irq softirq steal ..." (kernels before 2.6.11 stop early).
std::optional<ProcStatTicks> line_ticks(std::string_view rest) {
    unsigned long long v[8] = {};
    std::size_t n = 0;
    const char* p = rest.data();
    const char* end = rest.data() + rest.size();
    while (n < 8) {
        while (p < end && *p == ' ') {
            ++p;
        }
        if (p == end) {
            break;
        }
        const auto [next, ec] = std::from_chars(p, end, v[n]);
        if (ec != std::errc()) {
            return std::nullopt;
        }
        p = next;
        ++n;
    }
    if (n < 4) {
        return std::nullopt;
    }
    const unsigned long long idle = v[3] + v[4];
    ProcStatTicks t;
    t.busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    t.total = t.busy + idle;
    return t;
}

}  // namespace

std::optional<ProcStatTicks> processor_ticks(std::string_view proc_stat,
                                             const std::vector<int>& processors) {
    std::vector<bool> seen(processors.size(), false);
    ProcStatTicks sum;
    while (!proc_stat.empty()) {
        const std::size_t eol = proc_stat.find('\n');
        const std::string_view line = proc_stat.substr(0, eol);
        proc_stat = eol == std::string_view::npos ? std::string_view() : proc_stat.substr(eol + 1);
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9') {
            continue;
        }
        int number = -1;
        const auto [after, ec] =
            std::from_chars(line.data() + 3, line.data() + line.size(), number);
        if (ec != std::errc()) {
            continue;
        }
        const auto at = std::find(processors.begin(), processors.end(), number);
        if (at == processors.end()) {
            continue;
        }
        const std::optional<ProcStatTicks> t =
            line_ticks(line.substr(static_cast<std::size_t>(after - line.data())));
        if (!t) {
            return std::nullopt;
        }
        seen[static_cast<std::size_t>(at - processors.begin())] = true;
        sum.total += t->total;
        sum.busy += t->busy;
    }
    if (processors.empty() || std::find(seen.begin(), seen.end(), false) != seen.end()) {
        return std::nullopt;
    }
    return sum;
}

}  // namespace vocarra
