#pragma once

#include <string>

#include "core/settings.h"

namespace vocarra {

// The user's corrections and the spoken-address pass, run on each piece and on the whole
// text. Any thread (Settings has its own lock).
std::string apply_text_rules(const Settings& settings, const std::string& text);

}  // namespace vocarra
