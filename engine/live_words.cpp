// The words shown while the user speaks.
#include "engine/live_words.h"

#include <exception>

#include "core/log.h"
#include "engine/text_rules.h"
#include "text/text.h"

namespace vocarra {

std::string live_words(const Settings& settings, const Recording& rec) {
    std::string joined;
    for (const std::string& text : rec.texts) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += text;
    }
    // As the finishing run does in fastest mode: the rules, the quick cleanup, the rules,
    // each in the recording's language.
    const Language& language = rec.language;
    return apply_text_rules(
        settings, fast_cleanup(apply_text_rules(settings, joined, language), language), language);
}

void show_live_words(const Settings& settings, WindowMessages& messages,
                     const Recording& rec) noexcept {
    if (rec.stopped || rec.cancelled || rec.texts.empty()) {
        return;
    }
    try {
        messages.words(live_words(settings, rec));
    } catch (const std::exception& e) {
        // Only the failure, never the words.
        log("Words not shown:", e.what());
    } catch (...) {
        log("Words not shown: unknown error");
    }
}

}  // namespace vocarra
