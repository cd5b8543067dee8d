#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/key_dispatcher.h"
#include "engine/platform/keyboard_hook.h"

namespace vocarra {

// A keyboard facility for tests: keys are pressed and released by the test, and sent
// chords are recorded. Like the real backends it hands each key event to a
// KeyDispatcher, which keeps the hooks and hotkeys and decides what fires; callbacks run
// on the thread that presses the key, one key event at a time.
//
// Its keyboard has the modifiers ("ctrl", "alt", "shift", "windows"), the named keys
// ("space", "enter", "esc", "page up", ...), the letters, the digits and "f1".."f24"; a
// key name pressed that it lacks becomes a key of it from then on.
class FakeKeyboardHook final : public KeyboardHook {
  public:
    FakeKeyboardHook();

    // KeyboardHook
    Handle hook(std::function<void(const KeyEvent&)> callback) override;
    void unhook(Handle h) override;
    Handle add_hotkey(const std::string& text, std::function<void()> callback) override;
    void remove_hotkey(Handle h) override;
    bool is_pressed(const std::string& name) override;
    void send(const std::string& chord) override;

    // A key-down of the key `name` (a name as key events carry it: "alt", "windows").
    // It is held from now on; a press of a held key is a repeat.
    void press(const std::string& name);
    // A key-up of `name`.
    void release(const std::string& name);
    // A key-down of a key without a name.
    void press_unnamed();
    // Presses the keys of a hotkey text ("ctrl+space") in order and releases them in
    // reverse; a key of it already held is released first, so each press is a fresh one.
    void tap(const std::string& text);

    std::size_t hook_count();
    std::vector<std::string> hotkey_texts();  // in the order they were added
    std::vector<std::string> sent_chords();
    // The next send() throws KeyboardError with this message.
    void fail_next_send(const std::string& message);

  private:
    class Keys;

    void _key_event(int code, bool down);

    std::shared_ptr<Keys> keys_;
    KeyDispatcher dispatcher_;
    std::mutex events_mutex_;  // one key event at a time, on the pressing thread

    std::mutex mutex_;  // the fields below
    std::set<Handle> hooks_;
    std::map<Handle, std::string> hotkeys_;
    std::set<int> held_;
    std::vector<std::string> sent_;
    std::optional<std::string> send_error_;
};

}  // namespace vocarra
