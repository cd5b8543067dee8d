#include "engine/platform/fake/fake_keyboard_hook.h"

#include <algorithm>
#include <utility>

#include "engine/platform/key_names.h"

namespace vocarra {

// The fake keyboard's keys: code 0 has no name, every other code one name.
class FakeKeyboardHook::Keys final : public KeyNames {
  public:
    Keys() {
        names_.emplace_back(std::nullopt);
        for (const char* name :
             {"ctrl",        "alt",   "shift",     "windows",   "space",       "enter",
              "tab",         "esc",   "insert",    "delete",    "home",        "end",
              "up",          "down",  "left",      "right",     "page up",     "page down",
              "scroll lock", "pause", "caps lock", "backspace", "print screen"}) {
            _add(name);
        }
        for (char c = 'a'; c <= 'z'; ++c) {
            _add(std::string(1, c));
        }
        for (char c = '0'; c <= '9'; ++c) {
            _add(std::string(1, c));
        }
        for (int n = 1; n <= 24; ++n) {
            _add("f" + std::to_string(n));
        }
    }

    std::optional<std::string> name_of(int code) const override {
        std::lock_guard lock(mutex_);
        if (code < 0 || static_cast<std::size_t>(code) >= names_.size()) {
            return std::nullopt;
        }
        return names_[static_cast<std::size_t>(code)];
    }

    std::vector<int> codes_of(const std::string& name) const override {
        std::lock_guard lock(mutex_);
        auto it = codes_.find(name);
        return it == codes_.end() ? std::vector<int>{} : std::vector<int>{it->second};
    }

    // The code of `name`, made a key of the keyboard when it is not one yet.
    int code_of(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto it = codes_.find(name);
        return it != codes_.end() ? it->second : _add(name);
    }

  private:
    int _add(const std::string& name) {
        const int code = static_cast<int>(names_.size());
        names_.emplace_back(name);
        codes_[name] = code;
        return code;
    }

    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> names_;  // by code
    std::map<std::string, int> codes_;
};

FakeKeyboardHook::FakeKeyboardHook()
    : keys_(std::make_shared<Keys>()), dispatcher_(std::shared_ptr<const KeyNames>(keys_)) {}

KeyboardHook::Handle FakeKeyboardHook::hook(std::function<void(const KeyEvent&)> callback) {
    const Handle h = dispatcher_.add_hook(std::move(callback));
    std::lock_guard guard(mutex_);
    hooks_.insert(h);
    return h;
}

void FakeKeyboardHook::unhook(Handle h) {
    // Not under mutex_: the removal waits for running callbacks, which may ask is_pressed().
    dispatcher_.remove_hook(h);
    std::lock_guard guard(mutex_);
    hooks_.erase(h);
}

KeyboardHook::Handle FakeKeyboardHook::add_hotkey(const std::string& text,
                                                  std::function<void()> callback) {
    const Handle h = dispatcher_.add_hotkey(text, std::move(callback));
    std::lock_guard guard(mutex_);
    hotkeys_[h] = text;
    return h;
}

void FakeKeyboardHook::remove_hotkey(Handle h) {
    dispatcher_.remove_hotkey(h);
    std::lock_guard guard(mutex_);
    hotkeys_.erase(h);
}

bool FakeKeyboardHook::is_pressed(const std::string& name) {
    const std::vector<int> codes = keys_->codes_of(canonical_key_name(name));
    std::lock_guard guard(mutex_);
    return std::any_of(codes.begin(), codes.end(), [&](int c) { return held_.count(c) > 0; });
}

void FakeKeyboardHook::send(const std::string& chord) {
    std::lock_guard guard(mutex_);
    if (send_error_) {
        const std::string message = *send_error_;
        send_error_.reset();
        throw KeyboardError(message);
    }
    sent_.push_back(chord);
}

void FakeKeyboardHook::_key_event(int code, bool down) {
    std::lock_guard events(events_mutex_);
    {
        std::lock_guard guard(mutex_);
        if (down) {
            held_.insert(code);
        } else {
            held_.erase(code);
        }
    }
    dispatcher_.bind_to_current_thread();
    dispatcher_.key_event(code, down);
}

void FakeKeyboardHook::press(const std::string& name) {
    _key_event(keys_->code_of(name), true);
}

void FakeKeyboardHook::release(const std::string& name) {
    _key_event(keys_->code_of(name), false);
}

void FakeKeyboardHook::press_unnamed() {
    _key_event(0, true);
}

void FakeKeyboardHook::tap(const std::string& text) {
    std::vector<int> codes;
    for (const ComboKey& key : parse_key_combo(text).keys) {
        codes.push_back(keys_->code_of(key.name));
    }
    for (int code : codes) {
        bool held = false;
        {
            std::lock_guard guard(mutex_);
            held = held_.count(code) > 0;
        }
        if (held) {
            _key_event(code, false);
        }
    }
    for (int code : codes) {
        _key_event(code, true);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        _key_event(*it, false);
    }
}

std::size_t FakeKeyboardHook::hook_count() {
    std::lock_guard guard(mutex_);
    return hooks_.size();
}

std::vector<std::string> FakeKeyboardHook::hotkey_texts() {
    std::lock_guard guard(mutex_);
    std::vector<std::string> texts;
    for (const auto& [h, text] : hotkeys_) {
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> FakeKeyboardHook::sent_chords() {
    std::lock_guard guard(mutex_);
    return sent_;
}

void FakeKeyboardHook::fail_next_send(const std::string& message) {
    std::lock_guard guard(mutex_);
    send_error_ = message;
}

}  // namespace vocarra
