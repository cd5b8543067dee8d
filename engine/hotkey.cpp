// The global hotkey: installing it and watching modifier-only combinations.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/engine_text.h"

namespace vocarra {

namespace {

using engine_text::lower;
using engine_text::trim;

std::vector<std::string> split_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = text.find('+', pos);
        std::string part = trim(text.substr(pos, plus == std::string::npos ? plus : plus - pos));
        if (!part.empty()) {
            parts.push_back(std::move(part));
        }
        if (plus == std::string::npos) {
            break;
        }
        pos = plus + 1;
    }
    return parts;
}

bool is_modifier_word(const std::string& part) {
    return part == "ctrl" || part == "alt" || part == "shift" || part == "windows" || part == "win";
}

}  // namespace

void Engine::install_hotkey() {
    std::lock_guard guard(hotkey_mutex_);
    KeyboardHook* keyboard = parts_.keyboard.get();

    if (hook_ && keyboard) {
        try {
            keyboard->remove_hotkey(*hook_);
        } catch (...) {
            try {
                keyboard->unhook(*hook_);
            } catch (...) {
            }
        }
    }
    hook_.reset();

    const std::string text = trim(lower(settings_.hotkey()));
    const std::vector<std::string> parts = split_parts(text);
    const bool modifiers_only = std::all_of(parts.begin(), parts.end(), is_modifier_word);

    if (!keyboard) {
        throw KeyboardError("No keyboard facility available");
    }
    if (modifiers_only) {
        hook_ = keyboard->hook([this, parts](const KeyEvent& event) { on_key(event, parts); });
    } else {
        hook_ = keyboard->add_hotkey(text, [this] { toggle(); });
    }
    log("Hotkey set:", text);
}

void Engine::on_key(const KeyEvent& event, const std::vector<std::string>& parts) {
    if (event.kind != KeyEvent::Kind::Down) {
        return;
    }
    const std::string name = lower(event.name.value_or(""));
    const bool modifier =
        name.find("ctrl") != std::string::npos || name.find("alt") != std::string::npos ||
        name.find("shift") != std::string::npos || name.find("windows") != std::string::npos;
    if (!modifier) {
        return;
    }
    KeyboardHook* keyboard = parts_.keyboard.get();
    for (const auto& part : parts) {
        if (!keyboard->is_pressed(part)) {
            return;
        }
    }
    toggle();
}

}  // namespace vocarra
