#include "engine/platform/key_dispatcher.h"

#include <exception>
#include <utility>

#include "core/log.h"
#include "engine/platform/key_names.h"

namespace vocarra {

namespace {

template <class F>
void call_guarded(const F& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log("Keyboard callback error:", e.what());
    } catch (...) {
        log("Keyboard callback error: unknown error");
    }
}

}  // namespace

KeyDispatcher::KeyDispatcher(std::shared_ptr<const KeyNames> names,
                             std::function<Clock::time_point()> now)
    : names_(std::move(names)), now_(std::move(now)) {}

KeyDispatcher::OwnKeys::OwnKeys(KeyDispatcher& dispatcher) : dispatcher_(dispatcher) {
    std::lock_guard lock(dispatcher_.mutex_);
    ++dispatcher_.own_sends_;
}

KeyDispatcher::OwnKeys::~OwnKeys() {
    std::lock_guard lock(dispatcher_.mutex_);
    --dispatcher_.own_sends_;
    dispatcher_.own_keys_until_ = dispatcher_.now_() + OWN_KEYS_MARGIN;
}

bool KeyDispatcher::_own_keys_now() const {
    return own_sends_ > 0 || now_() < own_keys_until_;
}

void KeyDispatcher::set_names(std::shared_ptr<const KeyNames> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
    for (auto& [handle, hotkey] : hotkeys_) {
        try {
            hotkey->combo = make_hotkey_combo(
                hotkey->text, [&](const std::string& name) { return names_->codes_of(name); });
        } catch (const KeyboardError&) {
            // Its key left the keyboard map: it keeps its old keys.
        }
    }
}

std::shared_ptr<const KeyNames> KeyDispatcher::names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

KeyDispatcher::Handle KeyDispatcher::add_hook(std::function<void(const KeyEvent&)> callback) {
    std::lock_guard lock(mutex_);
    Handle h = next_handle_++;
    hooks_[h] = std::make_shared<HookCallback>(std::move(callback));
    return h;
}

void KeyDispatcher::remove_hook(Handle h) {
    {
        std::lock_guard lock(mutex_);
        if (hooks_.erase(h) == 0) {
            throw KeyboardError("No keyboard hook has the handle " + std::to_string(h));
        }
    }
    _wait_for_callbacks();
}

KeyDispatcher::Handle KeyDispatcher::add_hotkey(const std::string& text,
                                                std::function<void()> callback) {
    auto hotkey = std::make_shared<Hotkey>();
    hotkey->text = text;
    hotkey->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    hotkey->combo =
        make_hotkey_combo(text, [&](const std::string& name) { return names_->codes_of(name); });
    Handle h = next_handle_++;
    hotkeys_[h] = std::move(hotkey);
    return h;
}

void KeyDispatcher::remove_hotkey(Handle h) {
    {
        std::lock_guard lock(mutex_);
        if (hotkeys_.erase(h) == 0) {
            throw KeyboardError("No hotkey has the handle " + std::to_string(h));
        }
    }
    _wait_for_callbacks();
}

void KeyDispatcher::bind_to_current_thread() {
    std::lock_guard lock(mutex_);
    callback_thread_ = std::this_thread::get_id();
}

bool KeyDispatcher::on_callback_thread() const {
    std::lock_guard lock(mutex_);
    return callback_thread_ == std::this_thread::get_id();
}

void KeyDispatcher::seed_held(std::set<int> held) {
    held_ = std::move(held);
}

bool KeyDispatcher::held_any(const std::vector<int>& codes) const {
    for (int c : codes) {
        if (held_.count(c)) {
            return true;
        }
    }
    return false;
}

// A removal from another thread returns only once callbacks that may be running have
// finished, so a removed callback is never called afterwards. On the callback thread
// (a callback removing a hook) there is nothing to wait for.
void KeyDispatcher::_wait_for_callbacks() {
    if (!on_callback_thread()) {
        std::lock_guard wait(callbacks_running_);
    }
}

void KeyDispatcher::key_event(int code, bool down, bool repeat, KeyOrigin origin) {
    repeat = down && (repeat || held_.count(code) > 0);
    if (down) {
        held_.insert(code);
    } else {
        held_.erase(code);
    }
    if (origin == KeyOrigin::Own) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (_own_keys_now()) {
            return;
        }
    }

    std::lock_guard running(callbacks_running_);
    std::optional<std::string> name;
    std::vector<Handle> hooks;
    std::vector<std::pair<Handle, std::shared_ptr<Hotkey>>> fired;
    {
        std::lock_guard lock(mutex_);
        name = names_->name_of(code);
        for (const auto& entry : hooks_) {
            hooks.push_back(entry.first);
        }
        // A key held down repeats its key-down; only the first press fires a hotkey.
        if (down && !repeat && !hotkeys_.empty()) {
            std::set<std::string> held_modifiers;
            for (int c : held_) {
                std::optional<std::string> n = names_->name_of(c);
                if (n && is_modifier_name(*n)) {
                    held_modifiers.insert(*n);
                }
            }
            for (const auto& [h, hotkey] : hotkeys_) {
                if (completes(hotkey->combo, code, held_, held_modifiers)) {
                    fired.emplace_back(h, hotkey);
                }
            }
        }
    }

    const KeyEvent event{down ? KeyEvent::Kind::Down : KeyEvent::Kind::Up, name, repeat};
    for (Handle h : hooks) {
        std::shared_ptr<HookCallback> callback;
        {
            std::lock_guard lock(mutex_);
            auto it = hooks_.find(h);
            if (it == hooks_.end()) {
                continue;  // removed by an earlier callback
            }
            callback = it->second;
        }
        call_guarded([&] { (*callback)(event); });
    }
    for (const auto& [h, hotkey] : fired) {
        {
            std::lock_guard lock(mutex_);
            if (!hotkeys_.count(h)) {
                continue;
            }
        }
        call_guarded(hotkey->callback);
    }
}

}  // namespace vocarra
