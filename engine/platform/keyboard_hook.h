#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/platform/key_sender.h"

namespace vocarra {

struct KeyEvent {
    enum class Kind { Down, Up };
    Kind kind;
    std::optional<std::string> name;  // "ctrl", "alt", "shift", "windows", "f8", "a", ...
    bool repeat = false;              // a key-down of a key already held (auto-repeat)
};

class KeyboardError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The global keyboard facility. Callbacks run on the facility's own thread.
class KeyboardHook : public KeySender {
  public:
    using Handle = std::uint64_t;  // 0 is never a valid handle

    // Every key event of the system reaches `callback`. Throws KeyboardError.
    virtual Handle hook(std::function<void(const KeyEvent&)> callback) = 0;
    // Throws KeyboardError when `h` is not a raw hook's handle.
    virtual void unhook(Handle h) = 0;
    // An ordinary hotkey ("f8", "ctrl+space"); its keys still reach the focused
    // application. Throws KeyboardError naming an unknown key.
    virtual Handle add_hotkey(const std::string& text, std::function<void()> callback) = 0;
    // Throws KeyboardError, removing nothing, when `h` is not an ordinary hotkey's handle.
    virtual void remove_hotkey(Handle h) = 0;
    // Whether the named key ("ctrl", "alt", "shift", "windows", "win", ...) is held now.
    virtual bool is_pressed(const std::string& name) = 0;
};

// The keyboard facility of this platform (X11 on Linux, the low-level hook on Windows).
// Never null: without a display its operations throw KeyboardError.
std::unique_ptr<KeyboardHook> make_keyboard_hook();

}  // namespace vocarra
