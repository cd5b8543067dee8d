#include "engine/after_paste.h"

#include "core/window_classes.h"

namespace vocarra {

std::string keys_after_paste(const std::vector<std::string>& window_classes, bool enter_after_paste,
                             const std::map<std::string, bool>& per_window) {
    const bool enter = window_class_value(window_classes, per_window).value_or(enter_after_paste);
    return enter ? "return" : "";
}

}  // namespace vocarra
