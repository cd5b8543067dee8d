#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.h"

namespace vocarra {

// The hand-set value for a window of the given classes (on X11 both parts of WM_CLASS; on
// Windows the window class and the program's file name), as in "paste_keys" and
// "enter_after_paste_for": a class matches in any letter case, the window's classes are
// tried in their order, and `usable` leaves out a value that does not count (an empty
// chord). nullopt: nothing is set for that window.
template <class Value, class Usable>
std::optional<Value> window_class_value(const std::vector<std::string>& window_classes,
                                        const std::map<std::string, Value>& values, Usable usable) {
    for (const std::string& given : window_classes) {
        const std::string wanted = ascii::lower(given);
        for (const auto& [window_class, value] : values) {
            if (ascii::lower(window_class) == wanted && usable(value)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

template <class Value>
std::optional<Value> window_class_value(const std::vector<std::string>& window_classes,
                                        const std::map<std::string, Value>& values) {
    return window_class_value(window_classes, values, [](const Value&) { return true; });
}

}  // namespace vocarra
