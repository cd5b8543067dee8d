#include "engine/platform/fake/fake_keyboard_hook.h"

#include <algorithm>
#include <cctype>

namespace vocarra {

namespace {

// The key names an ordinary hotkey may use.
bool known_key(const std::string& key) {
    static const std::set<std::string> named = {
        "ctrl",  "alt",       "shift",     "windows",     "win",     "space",     "enter",
        "tab",   "esc",       "escape",    "insert",      "delete",  "home",      "end",
        "up",    "down",      "left",      "right",       "page up", "page down", "scroll lock",
        "pause", "caps lock", "backspace", "print screen"};
    if (named.count(key)) {
        return true;
    }
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        return true;
    }
    if (key.size() >= 2 && key[0] == 'f' &&
        std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(c); })) {
        const int n = std::stoi(key.substr(1));
        return n >= 1 && n <= 24;
    }
    return false;
}

std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = text.find('+', pos);
        std::string part = text.substr(pos, plus == std::string::npos ? plus : plus - pos);
        const auto b = part.find_first_not_of(' ');
        const auto e = part.find_last_not_of(' ');
        keys.push_back(b == std::string::npos ? std::string() : part.substr(b, e - b + 1));
        if (plus == std::string::npos) {
            break;
        }
        pos = plus + 1;
    }
    return keys;
}

}  // namespace

std::string FakeKeyboardHook::key_of(const std::string& name) {
    return name == "win" ? "windows" : name;
}

KeyboardHook::Handle FakeKeyboardHook::hook(std::function<void(const KeyEvent&)> callback) {
    std::lock_guard guard(mutex_);
    const Handle h = next_++;
    hooks_[h] = std::move(callback);
    return h;
}

void FakeKeyboardHook::unhook(Handle h) {
    std::lock_guard guard(mutex_);
    if (hooks_.erase(h) == 0) {
        throw KeyboardError("Not a keyboard hook");
    }
}

KeyboardHook::Handle FakeKeyboardHook::add_hotkey(const std::string& text,
                                                  std::function<void()> callback) {
    for (const auto& key : keys_of(text)) {
        if (!known_key(key)) {
            throw KeyboardError("Unknown key name: '" + key + "'");
        }
    }
    std::lock_guard guard(mutex_);
    const Handle h = next_++;
    hotkeys_[h] = {text, std::move(callback)};
    return h;
}

void FakeKeyboardHook::remove_hotkey(Handle h) {
    std::lock_guard guard(mutex_);
    if (hotkeys_.erase(h) == 0) {
        throw KeyboardError("Not a hotkey");
    }
}

bool FakeKeyboardHook::is_pressed(const std::string& name) {
    std::lock_guard guard(mutex_);
    return held_.count(key_of(name)) > 0;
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

void FakeKeyboardHook::press(const std::string& name) {
    std::vector<std::function<void(const KeyEvent&)>> hooks;
    std::vector<std::function<void()>> fired;
    {
        std::lock_guard guard(mutex_);
        held_.insert(key_of(name));
        for (const auto& [h, cb] : hooks_) {
            hooks.push_back(cb);
        }
        for (const auto& [h, hotkey] : hotkeys_) {
            const auto keys = keys_of(hotkey.first);
            const bool all_held = std::all_of(keys.begin(), keys.end(), [&](const auto& k) {
                return held_.count(key_of(k)) > 0;
            });
            // A hotkey fires on the press of one of its own keys.
            const bool own = std::find(keys.begin(), keys.end(), name) != keys.end();
            if (all_held && own) {
                fired.push_back(hotkey.second);
            }
        }
    }
    const KeyEvent event{KeyEvent::Kind::Down, name};
    for (auto& cb : hooks) {
        cb(event);
    }
    for (auto& cb : fired) {
        cb();
    }
}

void FakeKeyboardHook::release(const std::string& name) {
    std::vector<std::function<void(const KeyEvent&)>> hooks;
    {
        std::lock_guard guard(mutex_);
        held_.erase(key_of(name));
        for (const auto& [h, cb] : hooks_) {
            hooks.push_back(cb);
        }
    }
    const KeyEvent event{KeyEvent::Kind::Up, name};
    for (auto& cb : hooks) {
        cb(event);
    }
}

void FakeKeyboardHook::press_unnamed() {
    std::vector<std::function<void(const KeyEvent&)>> hooks;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [h, cb] : hooks_) {
            hooks.push_back(cb);
        }
    }
    const KeyEvent event{KeyEvent::Kind::Down, std::nullopt};
    for (auto& cb : hooks) {
        cb(event);
    }
}

void FakeKeyboardHook::fire_hotkey(const std::string& text) {
    std::vector<std::function<void()>> fired;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [h, hotkey] : hotkeys_) {
            if (hotkey.first == text) {
                fired.push_back(hotkey.second);
            }
        }
    }
    for (auto& cb : fired) {
        cb();
    }
}

std::size_t FakeKeyboardHook::hook_count() {
    std::lock_guard guard(mutex_);
    return hooks_.size();
}

std::vector<std::string> FakeKeyboardHook::hotkey_texts() {
    std::lock_guard guard(mutex_);
    std::vector<std::string> texts;
    for (const auto& [h, hotkey] : hotkeys_) {
        texts.push_back(hotkey.first);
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
