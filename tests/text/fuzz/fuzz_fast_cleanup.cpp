// libFuzzer target: fast_cleanup on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto result = vocarra::fast_cleanup(input);
    // A non-empty result always ends a sentence.
    if (!result.empty() && result.back() != '.' && result.back() != '!' && result.back() != '?') {
        std::abort();
    }
    return 0;
}
