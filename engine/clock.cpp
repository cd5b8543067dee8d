// Seconds as the engine shows them.
#include "engine/clock.h"

#include <charconv>

namespace vocarra {

std::string one_decimal(double seconds) {
    // Correctly rounded and independent of the process locale.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

}  // namespace vocarra
