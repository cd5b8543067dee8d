#pragma once

#include <string>

#include "core/language.h"
#include "core/settings.h"

namespace vocarra {

// The user's corrections (in every language: they are the user's own), then the spoken-
// address pass of the dictation's language, run on each piece and on the whole text. Any
// thread (Settings has its own lock).
std::string apply_text_rules(const Settings& settings, const std::string& text,
                             const Language& language);

}  // namespace vocarra
