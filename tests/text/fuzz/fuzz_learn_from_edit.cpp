// libFuzzer target: learn_from_edit. The input is split at the first 0x01 byte into the
// original and the edited text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text.h"

namespace {

std::size_t words(std::string_view s) {
    std::size_t n = 0;
    bool in_word = false;
    for (char c : s) {
        const bool space = c == ' ';
        n += (!space && !in_word);
        in_word = !space;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\x01');
    const auto original = input.substr(0, cut);
    const auto edited = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
    const auto learned = vocarra::learn_from_edit(original, edited);
    if (learned) {
        // Both sides are non-empty phrases of at most six words joined by single spaces.
        if (learned->heard.empty() || learned->typed.empty() || words(learned->heard) > 6 ||
            words(learned->typed) > 6) {
            std::abort();
        }
    }
    return 0;
}
