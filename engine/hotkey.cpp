// The global hotkey: installing it and watching modifier-only combinations.
#include <exception>
#include <mutex>
#include <string>

#include "core/ascii.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/platform/key_names.h"

namespace vocarra {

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
    const KeyCombo combo = parse_key_combo(text);

    try {
        if (!keyboard) {
            throw KeyboardError("No keyboard facility available");
        }
        if (combo.modifiers_only()) {
            hook_ = keyboard->hook([this, combo](const KeyEvent& event) { on_key(event, combo); });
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
            status(EngineState::Idle, _idle_text());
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

void Engine::on_key(const KeyEvent& event, const KeyCombo& combo) {
    if (event.kind != KeyEvent::Kind::Down || !event.name || !is_modifier_name(*event.name)) {
        return;
    }
    KeyboardHook* keyboard = parts_.keyboard.get();
    for (const ComboKey& key : combo.keys) {
        if (!keyboard->is_pressed(key.name)) {
            return;
        }
    }
    toggle();
}

}  // namespace vocarra
