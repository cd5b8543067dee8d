#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/keyboard_hook.h"

namespace vocarra {

// A keyboard facility for tests: keys are pressed and released by the test, hooks and
// hotkeys are kept in tables, and sent chords are recorded. Callbacks run on the thread
// that presses the key.
class FakeKeyboardHook final : public KeyboardHook {
  public:
    // KeyboardHook
    Handle hook(std::function<void(const KeyEvent&)> callback) override;
    void unhook(Handle h) override;
    Handle add_hotkey(const std::string& text, std::function<void()> callback) override;
    void remove_hotkey(Handle h) override;
    bool is_pressed(const std::string& name) override;
    void send(const std::string& chord) override;

    // A key-down of `name`: it is held from now on; every raw hook sees the event, and
    // every hotkey whose keys are all held fires. "win" and "windows" are one key.
    void press(const std::string& name);
    // A key-up of `name`.
    void release(const std::string& name);
    // A key event with no name.
    void press_unnamed();
    // Fires the hotkeys registered with exactly this text.
    void fire_hotkey(const std::string& text);

    std::size_t hook_count();
    std::vector<std::string> hotkey_texts();
    std::vector<std::string> sent_chords();
    // The next send() throws KeyboardError with this message.
    void fail_next_send(const std::string& message);

  private:
    static std::string key_of(const std::string& name);

    std::mutex mutex_;
    Handle next_ = 1;
    std::map<Handle, std::function<void(const KeyEvent&)>> hooks_;
    std::map<Handle, std::pair<std::string, std::function<void()>>> hotkeys_;
    std::set<std::string> held_;
    std::vector<std::string> sent_;
    std::optional<std::string> send_error_;
};

}  // namespace vocarra
