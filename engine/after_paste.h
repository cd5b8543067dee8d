#pragma once

#include <map>
#include <string>
#include <vector>

namespace vocarra {

// The keys that follow a paste its window was seen to read: Enter when the setting is on,
// or when "enter_after_paste_for" turns it on for that window (matched like "paste_keys";
// an entry there wins over the setting either way); nothing otherwise (an empty text).
std::string keys_after_paste(const std::vector<std::string>& window_classes, bool enter_after_paste,
                             const std::map<std::string, bool>& per_window);

}  // namespace vocarra
