// libFuzzer target: fix_spoken_addresses on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto result = vocarra::fix_spoken_addresses(input);
    // The passes only join and shorten what was spoken; "://" is the only growth (2 bytes
    // for each "//" it replaces) and "www." (one byte over a bare "www").
    if (result.size() > 2 * input.size() + 8) {
        std::abort();
    }
    return 0;
}
