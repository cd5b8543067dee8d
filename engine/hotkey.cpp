// The global hotkey: installing it and watching modifier-only combinations.
#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/log.h"
#include "engine/engine.h"

namespace vocarra {

namespace {

std::vector<std::string> split_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = text.find('+', pos);
        std::string part(ascii::trim(
            std::string_view(text).substr(pos, plus == std::string::npos ? plus : plus - pos),
            ascii::is_c_space));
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

    const std::string text(ascii::trim(ascii::lower(settings_.hotkey()), ascii::is_c_space));
    const std::vector<std::string> parts = split_parts(text);
    const bool modifiers_only = std::all_of(parts.begin(), parts.end(), is_modifier_word);

    try {
        if (!keyboard) {
            throw KeyboardError("No keyboard facility available");
        }
        if (modifiers_only) {
            hook_ = keyboard->hook([this, parts](const KeyEvent& event) { on_key(event, parts); });
        } else {
            hook_ = keyboard->add_hotkey(text, [this] { toggle(); });
        }
    } catch (const std::exception& e) {
        log("Hotkey failed:", e.what());
        std::lock_guard error_guard(hotkey_error_mutex_);
        hotkey_error_ = e.what();
        throw;
    }
    {
        std::lock_guard error_guard(hotkey_error_mutex_);
        hotkey_error_.reset();
    }
    log("Hotkey set:", text);
}

void Engine::start_hotkey() noexcept {
    try {
        install_hotkey();
        return;
    } catch (...) {
        // Logged and kept for the idle text by install_hotkey().
    }
    try {
        // The state line may already say to tap the hotkey; a recording, a finishing run
        // or a failed model load keeps its own text.
        std::lock_guard guard(lock_);
        std::lock_guard finishing_guard(finishing_mutex_);
        if (whisper_.load() && !recording_.load(std::memory_order_acquire) &&
            finishing_runs_ == 0) {
            status("state", _idle_text());
        }
    } catch (...) {
        // Only an allocation can fail here; the failure is in the log.
    }
}

std::string Engine::_idle_text() {
    const std::string key = ascii::upper(settings_.hotkey());
    std::lock_guard guard(hotkey_error_mutex_);
    if (hotkey_error_) {
        return "Idle - hotkey " + key + " unavailable (" + *hotkey_error_ + ") - use Talk";
    }
    return "Idle - tap " + key + " to talk";
}

void Engine::on_key(const KeyEvent& event, const std::vector<std::string>& parts) {
    if (event.kind != KeyEvent::Kind::Down) {
        return;
    }
    const std::string name = ascii::lower(event.name.value_or(""));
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
