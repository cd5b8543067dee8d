// The global hotkey: installing it and watching modifier-only combinations.
#include "engine/hotkey_binding.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/log.h"

namespace vocarra {

// The raw hook goes in for every combination, the ordinary hotkey only when some key is not a
// modifier: "f8" gets both, while "ctrl+alt" relies on _on_raw_key for its press as well as its
// release.
void HotkeyBinding::install(const std::string& text) {
    std::lock_guard guard(mutex_);
    _remove_locked();
    const KeyCombo combo = parse_key_combo(text);
    try {
        if (!keyboard_) {
            throw KeyboardError("No keyboard facility available");
        }
        // The combination is captured by value because the callback outlives this call.
        raw_hook_ =
            keyboard_->hook([this, combo](const KeyEvent& event) { _on_raw_key(event, combo); });
        if (!combo.modifiers_only()) {
            hook_ = keyboard_->add_hotkey(text, [this] { handlers_.pressed(); });
        }
    } catch (const std::exception& e) {
        // When add_hotkey throws, the raw hook is already in; this takes it out again.
        _remove_locked();
        log("Hotkey failed:", e.what());
        std::lock_guard error_guard(error_mutex_);
        error_ = e.what();
        throw;
    }
    {
        std::lock_guard error_guard(error_mutex_);
        error_.reset();
    }
    log("Hotkey set:", text);
}

void HotkeyBinding::remove() noexcept {
    std::lock_guard guard(mutex_);
    _remove_locked();
}

std::optional<std::string> HotkeyBinding::error() const {
    // Takes only error_mutex_, so a reader need not wait for an install that holds mutex_.
    std::lock_guard guard(error_mutex_);
    return error_;
}

// The caller holds mutex_. Each removal has its own try, so a failure of the first still lets the
// second run, and both handles are forgotten either way.
void HotkeyBinding::_remove_locked() noexcept {
    if (keyboard_ && hook_) {
        try {
            keyboard_->remove_hotkey(*hook_);
        } catch (...) {
        }
    }
    if (keyboard_ && raw_hook_) {
        try {
            keyboard_->unhook(*raw_hook_);
        } catch (...) {
        }
    }
    hook_.reset();
    raw_hook_.reset();
}

void HotkeyBinding::_on_raw_key(const KeyEvent& event, const KeyCombo& combo) {
    if (!event.name) {
        return;
    }
    const std::string& name = *event.name;
    const bool in_combo = std::any_of(combo.keys.begin(), combo.keys.end(),
                                      [&](const ComboKey& key) { return key.name == name; });
    if (event.kind == KeyEvent::Kind::Up) {
        // One key is enough: with "ctrl+alt", letting go of either calls released().
        if (in_combo) {
            handlers_.released();
        }
        return;
    }
    if (name == CANCEL_KEY && !in_combo) {
        handlers_.cancel();
        return;
    }
    // A held key's repeats are no taps: holding the hotkey is how a hold begins.
    if (event.repeat || !combo.modifiers_only() || !is_modifier_name(name)) {
        return;
    }
    // For "ctrl+alt", ctrl going down alone stops at alt; when alt follows, both are down and the
    // press counts, in whichever order they came.
    for (const ComboKey& key : combo.keys) {
        if (!keyboard_->is_pressed(key.name)) {
            return;
        }
    }
    handlers_.pressed();
}

}  // namespace vocarra
