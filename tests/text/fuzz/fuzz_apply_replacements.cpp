// libFuzzer target: apply_replacements. The input is split at 0x01 bytes: the text first,
// then heard and typed in turns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x01) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<vocarra::Replacement> list;
    for (size_t i = 1; i + 1 < parts.size(); i += 2) {
        list.push_back({parts[i], parts[i + 1]});
    }
    const auto result = vocarra::apply_replacements(parts[0], list);
    if (list.empty() && result != parts[0]) {
        std::abort();
    }
    return 0;
}
