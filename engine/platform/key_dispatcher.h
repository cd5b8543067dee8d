#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/hotkey_combo.h"
#include "engine/platform/keyboard_hook.h"

namespace vocarra {

// The key names of one backend's key codes.
class KeyNames {
  public:
    virtual ~KeyNames() = default;
    // The name a key event of `code` carries; absent for a key without one.
    virtual std::optional<std::string> name_of(int code) const = 0;
    // Every code carrying the canonical `name`.
    virtual std::vector<int> codes_of(const std::string& name) const = 0;
};

// Where a key event came from, as far as the backend can tell.
enum class KeyOrigin {
    Unknown,  // the user's key (or another program's, where the backend cannot tell),
              // unless it falls in our own send
    Own,      // a key this program sent itself (the backend recognised its own marker)
};

// What every backend does with the key events it reads: the tables of raw hooks and
// ordinary hotkeys, the keys held as the events tell, and running the callbacks. The
// backend hands each event to key_event() on its callback thread, the keyboard-hook
// thread; the other calls may come from any thread.
class KeyDispatcher {
  public:
    using Handle = KeyboardHook::Handle;
    using Clock = std::chrono::steady_clock;
    // How long after our own keys were sent their events may still come in.
    static constexpr std::chrono::milliseconds OWN_KEYS_MARGIN{150};

    explicit KeyDispatcher(std::shared_ptr<const KeyNames> names,
                           std::function<Clock::time_point()> now = Clock::now);

    // The time our own keys are sent: open from before the first key is sent until
    // OWN_KEYS_MARGIN after the last one is released. Key events handled while it is
    // open are our own (a backend that cannot mark them otherwise); they still update
    // the held keys but reach no hook and fire no hotkey, so a paste never counts as a
    // press of the hotkey. Sends from several threads may overlap. Any thread.
    class OwnKeys {
      public:
        explicit OwnKeys(KeyDispatcher& dispatcher);
        ~OwnKeys();
        OwnKeys(const OwnKeys&) = delete;
        OwnKeys& operator=(const OwnKeys&) = delete;

      private:
        KeyDispatcher& dispatcher_;
    };

    // The keyboard map changed: names come from `names` from now on, and the hotkeys'
    // keys are looked up again (a hotkey whose key is gone keeps its old keys).
    void set_names(std::shared_ptr<const KeyNames> names);
    std::shared_ptr<const KeyNames> names() const;

    Handle add_hook(std::function<void(const KeyEvent&)> callback);
    // Throws KeyboardError when `h` is not a raw hook's handle.
    void remove_hook(Handle h);
    // Throws KeyboardError naming an unknown key.
    Handle add_hotkey(const std::string& text, std::function<void()> callback);
    // Throws KeyboardError, removing nothing, when `h` is not a hotkey's handle.
    void remove_hotkey(Handle h);

    // The thread calling this is the callback thread from now on.
    void bind_to_current_thread();
    bool on_callback_thread() const;
    // Sets the keys held before the first event (callback thread, or before it starts).
    void seed_held(std::set<int> held);
    // One key event: updates the held keys and runs the callbacks it concerns, unless it
    // is our own (`origin` says so, or it falls in the time of an OwnKeys). Callback
    // thread only.
    void key_event(int code, bool down, bool repeat = false, KeyOrigin origin = KeyOrigin::Unknown);
    // Whether one of `codes` is held as the events so far tell. Callback thread only.
    bool held_any(const std::vector<int>& codes) const;

  private:
    struct Hotkey {
        std::string text;
        HotkeyCombo combo;
        std::function<void()> callback;
    };
    using HookCallback = std::function<void(const KeyEvent&)>;

    void _wait_for_callbacks();
    bool _own_keys_now() const;  // under mutex_

    mutable std::mutex mutex_;  // the fields below
    std::shared_ptr<const KeyNames> names_;
    std::map<Handle, std::shared_ptr<HookCallback>> hooks_;
    std::map<Handle, std::shared_ptr<Hotkey>> hotkeys_;
    Handle next_handle_ = 1;
    std::thread::id callback_thread_;
    std::function<Clock::time_point()> now_;
    int own_sends_ = 0;                   // OwnKeys open now
    Clock::time_point own_keys_until_{};  // the end of the margin after the last one

    std::mutex callbacks_running_;  // held while the callbacks of one event run
    std::set<int> held_;            // the callback thread's own
};

}  // namespace vocarra
