// The text rules every dictation goes through.
#include "engine/text_rules.h"

#include "text/text.h"

namespace vocarra {

std::string apply_text_rules(const Settings& settings, const std::string& text,
                             const Language& language) {
    return fix_spoken_addresses(apply_replacements(text, settings.replacements()), language);
}

}  // namespace vocarra
