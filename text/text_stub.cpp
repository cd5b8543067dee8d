// Placeholder until the text passes land.
#include "text/text.h"

namespace vocarra {

std::string fast_cleanup(std::string_view text) { return std::string(text); }
std::string fix_spoken_addresses(std::string_view text) { return std::string(text); }
std::string apply_replacements(std::string_view text, const std::vector<Replacement>&) {
    return std::string(text);
}
std::optional<Replacement> learn_from_edit(std::string_view, std::string_view) { return {}; }

}  // namespace vocarra
