#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"

namespace vocarra {

// The key that cancels a recording (never taken from the focused application).
inline constexpr const char* CANCEL_KEY = "esc";

// The global hotkey: installs it with the keyboard facility, with a raw hook for Escape,
// the hotkey's release, and the press of a hotkey made of modifiers only (which no
// ordinary hotkey can express); keeps why the last install failed.
//
// Threads: install() and remove() come from any thread (the start-up's, the window's on a
// save, the owner's destructor) and are serialised by mutex_. The handlers run on the
// keyboard facility's thread; they must not call install() or remove(). error() from any
// thread, under error_mutex_.
class HotkeyBinding {
  public:
    struct Handlers {
        std::function<void()> pressed;   // the hotkey's first press, not a repeat
        std::function<void()> released;  // a key of the hotkey came up
        std::function<void()> cancel;    // Escape, when it is not part of the hotkey
    };

    // No keyboard: every install fails.
    HotkeyBinding(KeyboardHook* keyboard, Handlers handlers)
        : keyboard_(keyboard), handlers_(std::move(handlers)) {}
    ~HotkeyBinding() { remove(); }
    HotkeyBinding(const HotkeyBinding&) = delete;
    HotkeyBinding& operator=(const HotkeyBinding&) = delete;

    // Replaces the installed hotkey with `text` ("ctrl+alt", "f8"). Throws the keyboard
    // facility's error when it rejects the text: no hotkey is then active, and error()
    // names the failure until an install succeeds.
    void install(const std::string& text);
    // No key callback reaches the handlers any more.
    void remove() noexcept;
    std::optional<std::string> error() const;

  private:
    void _remove_locked() noexcept;
    void _on_raw_key(const KeyEvent& event, const KeyCombo& combo);

    KeyboardHook* keyboard_;
    Handlers handlers_;

    std::mutex mutex_;
    std::optional<KeyboardHook::Handle> hook_;      // under mutex_
    std::optional<KeyboardHook::Handle> raw_hook_;  // under mutex_

    mutable std::mutex error_mutex_;
    std::optional<std::string> error_;  // why the last install failed; under error_mutex_
};

}  // namespace vocarra
