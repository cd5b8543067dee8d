// The global hotkey: installing it and watching modifier-only combinations.
#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/ascii.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/platform/key_names.h"

namespace vocarra {

void Engine::_remove_hotkey_hooks() noexcept {
    KeyboardHook* keyboard = parts_.keyboard.get();
    if (keyboard && hook_) {
        try {
            keyboard->remove_hotkey(*hook_);
        } catch (...) {
        }
    }
    if (keyboard && raw_hook_) {
        try {
            keyboard->unhook(*raw_hook_);
        } catch (...) {
        }
    }
    hook_.reset();
    raw_hook_.reset();
}

void Engine::install_hotkey() {
    std::lock_guard guard(hotkey_mutex_);
    KeyboardHook* keyboard = parts_.keyboard.get();
    _remove_hotkey_hooks();

    const std::string text(ascii::trim(ascii::lower(settings_.hotkey()), ascii::is_c_space));
    const KeyCombo combo = parse_key_combo(text);

    try {
        if (!keyboard) {
            throw KeyboardError("No keyboard facility available");
        }
        // Every key event: Escape, the hotkey's release, and the press of a hotkey made
        // of modifiers only (which no ordinary hotkey can express).
        raw_hook_ =
            keyboard->hook([this, combo](const KeyEvent& event) { _on_raw_key(event, combo); });
        if (!combo.modifiers_only()) {
            hook_ = keyboard->add_hotkey(text, [this] { _hotkey_pressed(); });
        }
    } catch (const std::exception& e) {
        _remove_hotkey_hooks();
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

void Engine::_on_raw_key(const KeyEvent& event, const KeyCombo& combo) {
    if (!event.name) {
        return;
    }
    const std::string& name = *event.name;
    const bool in_combo = std::any_of(combo.keys.begin(), combo.keys.end(),
                                      [&](const ComboKey& key) { return key.name == name; });
    if (event.kind == KeyEvent::Kind::Up) {
        if (in_combo) {
            _hotkey_released();
        }
        return;
    }
    if (name == CANCEL_KEY && !in_combo) {
        cancel();
        return;
    }
    // A held key's repeats are no taps: holding the hotkey is how a hold begins.
    if (event.repeat || !combo.modifiers_only() || !is_modifier_name(name)) {
        return;
    }
    KeyboardHook* keyboard = parts_.keyboard.get();
    for (const ComboKey& key : combo.keys) {
        if (!keyboard->is_pressed(key.name)) {
            return;
        }
    }
    _hotkey_pressed();
}

void Engine::_hotkey_pressed() {
    std::lock_guard guard(lock_);
    const bool started = _toggle_locked();
    hold_from_ = started ? std::optional<double>(clock_->now()) : std::nullopt;
}

void Engine::_hotkey_released() {
    std::lock_guard guard(lock_);
    const std::optional<double> from = std::exchange(hold_from_, std::nullopt);
    const double now = clock_->now();
    // Held long enough to be a hold, not a tap: letting go ends the recording.
    if (from && now - *from >= HOLD_SECONDS - TIME_SLACK &&
        recording_.load(std::memory_order_acquire)) {
        last_toggle_ = now;
        _stop();
    }
}

}  // namespace vocarra
