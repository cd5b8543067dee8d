// The keyboard facility on X11.
//
// Key events are read as XInput2 raw events on the root window through a display
// connection of our own, on a thread of our own. Raw events are a copy of what the
// devices send: nothing is grabbed, so every key still reaches the focused application.
// A second connection, used under a mutex, serves the calls of other threads: the
// held-state query (XQueryKeymap) and synthetic chords (XTest).
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "engine/platform/hotkey_combo.h"
#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/platform/x11/x11_keymap.h"

namespace vocarra {

namespace {

// Xlib's default handler ends the process on any protocol error; an error on one of our
// requests must only fail that request.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

void init_xlib_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignore_x_error);
    });
}

bool bit_set(const char (&keys)[32], int code) {
    return code >= 0 && code < 256 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

class X11KeyboardHook final : public KeyboardHook {
  public:
    X11KeyboardHook() { _open(); }

    ~X11KeyboardHook() override {
        if (thread_.joinable()) {
            stop_.store(true);
            char c = 0;
            [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
            thread_.join();
        }
        for (Display* d : {events_display_, control_display_}) {
            if (d) {
                XCloseDisplay(d);
            }
        }
        for (int fd : wake_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    Handle hook(std::function<void(const KeyEvent&)> callback) override {
        _check_open();
        std::lock_guard lock(mutex_);
        Handle h = next_handle_++;
        hooks_[h] = std::make_shared<std::function<void(const KeyEvent&)>>(std::move(callback));
        return h;
    }

    void unhook(Handle h) override {
        {
            std::lock_guard lock(mutex_);
            if (hooks_.erase(h) == 0) {
                throw KeyboardError("No keyboard hook has the handle " + std::to_string(h));
            }
        }
        _wait_for_dispatch();
    }

    Handle add_hotkey(const std::string& text, std::function<void()> callback) override {
        _check_open();
        auto hotkey = std::make_shared<Hotkey>();
        hotkey->text = text;
        hotkey->callback = std::move(callback);
        std::lock_guard lock(mutex_);
        hotkey->combo = make_hotkey_combo(
            text, [this](const std::string& name) { return keymap_->codes_of(name); });
        Handle h = next_handle_++;
        hotkeys_[h] = std::move(hotkey);
        return h;
    }

    void remove_hotkey(Handle h) override {
        {
            std::lock_guard lock(mutex_);
            if (hotkeys_.erase(h) == 0) {
                throw KeyboardError("No hotkey has the handle " + std::to_string(h));
            }
        }
        _wait_for_dispatch();
    }

    bool is_pressed(const std::string& name) override {
        _check_open();
        std::vector<int> codes = _keymap()->codes_of(canonical_key_name(name));
        if (std::this_thread::get_id() == thread_.get_id()) {
            // Inside a callback: the keys held when the event being handled happened, so a
            // quick tap still counts when its events are handled late.
            for (int c : codes) {
                if (held_.count(c)) {
                    return true;
                }
            }
            return false;
        }
        return _query_pressed(codes);
    }

    void send(const std::string& chord) override {
        _check_open();
        if (!send_error_.empty()) {
            throw KeyboardError(send_error_);
        }
        std::vector<std::string> names = split_key_text(chord);
        if (names.empty()) {
            throw KeyboardError("The key combination '" + chord + "' names no key");
        }
        std::shared_ptr<const X11Keymap> keymap = _keymap();
        std::vector<int> codes;
        for (const std::string& typed : names) {
            std::optional<int> code = keymap->send_code(canonical_key_name(typed));
            if (!code) {
                throw KeyboardError("No key for '" + typed + "' on this keyboard");
            }
            codes.push_back(*code);
        }
        // Bounded: a modifier still held after the wait is left as it is.
        wait_for_modifiers_released(
            [&](const std::string& name) { return _query_pressed(keymap->codes_of(name)); });
        std::lock_guard lock(control_mutex_);
        bool ok = true;
        for (int code : codes) {
            ok = XTestFakeKeyEvent(control_display_, static_cast<unsigned>(code), True, 0) && ok;
        }
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            ok = XTestFakeKeyEvent(control_display_, static_cast<unsigned>(*it), False, 0) && ok;
        }
        XSync(control_display_, False);
        if (!ok) {
            throw KeyboardError("The X server did not take the key combination '" + chord + "'");
        }
    }

  private:
    struct Hotkey {
        std::string text;
        HotkeyCombo combo;
        std::function<void()> callback;
    };

    void _open() {
        init_xlib_once();
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) {
            error_ = "No X11 display (DISPLAY is not set): global hotkeys are not available";
            return;
        }
        events_display_ = XOpenDisplay(nullptr);
        control_display_ = events_display_ ? XOpenDisplay(nullptr) : nullptr;
        if (!events_display_ || !control_display_) {
            error_ = std::string("Cannot open the X11 display '") + name +
                     "': global hotkeys are not available";
            return;
        }
        int event_base = 0;
        int error_base = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(events_display_, "XInputExtension", &xi_opcode_, &event_base,
                             &error_base) ||
            XIQueryVersion(events_display_, &major, &minor) != Success) {
            error_ = "The X11 display has no XInput 2 extension: global hotkeys are not available";
            return;
        }
        int test_major = 0;
        int test_minor = 0;
        if (!XTestQueryExtension(control_display_, &event_base, &error_base, &test_major,
                                 &test_minor)) {
            send_error_ = "The X11 display has no XTEST extension: keys cannot be sent";
        }
        keymap_ = std::make_shared<const X11Keymap>(X11Keymap::load(control_display_));

        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask;
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        XISelectEvents(events_display_, DefaultRootWindow(events_display_), &mask, 1);
        XSync(events_display_, False);

        char keys[32] = {};
        XQueryKeymap(events_display_, keys);
        for (int code = 0; code < 256; ++code) {
            if (bit_set(keys, code)) {
                held_.insert(code);
            }
        }
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            error_ = "Cannot start the keyboard thread";
            return;
        }
        thread_ = std::thread([this] { _run(); });
    }

    void _check_open() const {
        if (!error_.empty()) {
            throw KeyboardError(error_);
        }
    }

    std::shared_ptr<const X11Keymap> _keymap() {
        std::lock_guard lock(mutex_);
        return keymap_;
    }

    bool _query_pressed(const std::vector<int>& codes) {
        if (codes.empty()) {
            return false;
        }
        char keys[32] = {};
        {
            std::lock_guard lock(control_mutex_);
            XQueryKeymap(control_display_, keys);
        }
        for (int c : codes) {
            if (bit_set(keys, c)) {
                return true;
            }
        }
        return false;
    }

    // A removal from another thread returns only once a callback that may be running
    // has finished, so a removed callback is never called afterwards.
    void _wait_for_dispatch() {
        if (std::this_thread::get_id() != thread_.get_id()) {
            std::lock_guard wait(dispatch_mutex_);
        }
    }

    void _run() {
        const int x_fd = ConnectionNumber(events_display_);
        while (!stop_.load()) {
            while (!stop_.load() && XPending(events_display_) > 0) {
                XEvent event;
                XNextEvent(events_display_, &event);
                _handle(event);
            }
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                break;
            }
            if (fds[1].revents & POLLIN) {
                char buf[16];
                while (read(wake_[0], buf, sizeof buf) > 0) {
                }
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                log("Keyboard hook error: the X11 connection was lost");
                break;
            }
        }
    }

    void _handle(XEvent& event) {
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            _reload_keymap();
            return;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ ||
            !XGetEventData(events_display_, cookie)) {
            return;
        }
        int code = -1;
        bool down = false;
        bool repeat = false;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            code = raw->detail;
            down = cookie->evtype == XI_RawKeyPress;
            repeat = down && ((raw->flags & XIKeyRepeat) != 0 || held_.count(code) > 0);
        }
        XFreeEventData(events_display_, cookie);
        if (code < 0) {
            return;
        }
        if (down) {
            held_.insert(code);
        } else {
            held_.erase(code);
        }
        _dispatch(code, down, repeat);
    }

    void _reload_keymap() {
        auto keymap = std::make_shared<const X11Keymap>(X11Keymap::load(events_display_));
        std::lock_guard lock(mutex_);
        keymap_ = keymap;
        for (auto& [handle, hotkey] : hotkeys_) {
            try {
                hotkey->combo = make_hotkey_combo(
                    hotkey->text, [&](const std::string& name) { return keymap->codes_of(name); });
            } catch (const KeyboardError&) {
                // The key left the keyboard map: the hotkey keeps its old keys.
            }
        }
    }

    void _dispatch(int code, bool down, bool repeat) {
        std::lock_guard dispatching(dispatch_mutex_);
        std::optional<std::string> name;
        std::vector<std::pair<Handle, std::shared_ptr<Hotkey>>> fired;
        std::vector<Handle> hooks;
        {
            std::lock_guard lock(mutex_);
            name = keymap_->name_of(code);
            for (const auto& [h, cb] : hooks_) {
                hooks.push_back(h);
            }
            if (down && !repeat && !hotkeys_.empty()) {
                std::set<std::string> held_modifiers;
                for (int c : held_) {
                    std::optional<std::string> n = keymap_->name_of(c);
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
        KeyEvent event{down ? KeyEvent::Kind::Down : KeyEvent::Kind::Up, name};
        for (Handle h : hooks) {
            std::shared_ptr<std::function<void(const KeyEvent&)>> callback;
            {
                std::lock_guard lock(mutex_);
                auto it = hooks_.find(h);
                if (it == hooks_.end()) {
                    continue;  // removed by an earlier callback
                }
                callback = it->second;
            }
            _call([&] { (*callback)(event); });
        }
        for (const auto& [h, hotkey] : fired) {
            {
                std::lock_guard lock(mutex_);
                if (!hotkeys_.count(h)) {
                    continue;
                }
            }
            _call(hotkey->callback);
        }
    }

    template <class F>
    static void _call(const F& f) {
        try {
            f();
        } catch (const std::exception& e) {
            log("Keyboard callback error:", e.what());
        } catch (...) {
            log("Keyboard callback error: unknown");
        }
    }

    std::string error_;                   // why the facility is unavailable; empty when it works
    std::string send_error_;              // why keys cannot be sent; empty when they can
    Display* events_display_ = nullptr;   // the keyboard thread's connection
    Display* control_display_ = nullptr;  // the other threads', under control_mutex_
    std::mutex control_mutex_;
    int xi_opcode_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;

    std::mutex mutex_;  // the fields below
    std::shared_ptr<const X11Keymap> keymap_;
    std::map<Handle, std::shared_ptr<std::function<void(const KeyEvent&)>>> hooks_;
    std::map<Handle, std::shared_ptr<Hotkey>> hotkeys_;
    Handle next_handle_ = 1;

    std::mutex dispatch_mutex_;  // held while callbacks run
    std::set<int> held_;         // keys down as the events tell; the keyboard thread's own
};

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() {
    return std::make_unique<X11KeyboardHook>();
}

}  // namespace vocarra
