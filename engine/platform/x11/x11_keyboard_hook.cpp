// The keyboard facility on X11.
//
// Key events are read as XInput2 raw events on the root window through a display
// connection of our own, on a thread of our own. Raw events are a copy of what the
// devices send: nothing is grabbed, so every key still reaches the focused application.
// A second connection, used under a mutex, serves the calls of other threads: the
// held-state query (XQueryKeymap) and synthetic chords (XTest).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/log.h"
#include "engine/platform/key_dispatcher.h"
#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/platform/x11/x11_keymap.h"
#include "engine/platform/x11/x11_shared.h"

namespace vocarra {

namespace {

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
        return dispatcher_.add_hook(std::move(callback));
    }

    void unhook(Handle h) override {
        _check_open();
        dispatcher_.remove_hook(h);
    }

    Handle add_hotkey(const std::string& text, std::function<void()> callback) override {
        _check_open();
        return dispatcher_.add_hotkey(text, std::move(callback));
    }

    void remove_hotkey(Handle h) override {
        _check_open();
        dispatcher_.remove_hotkey(h);
    }

    bool is_pressed(const std::string& name) override {
        _check_open();
        std::vector<int> codes = dispatcher_.names()->codes_of(canonical_key_name(name));
        if (dispatcher_.on_callback_thread()) {
            // Inside a callback: the keys held when the event being handled happened, so a
            // quick tap still counts when its events are handled late.
            return dispatcher_.held_any(codes);
        }
        return _query_pressed(codes);
    }

    void send(const std::string& chord) override {
        _check_open();
        if (!send_error_.empty()) {
            throw KeyboardError(send_error_);
        }
        const KeyCombo combo = parse_chord(chord);
        auto keymap = std::static_pointer_cast<const X11Keymap>(dispatcher_.names());
        std::vector<int> codes;
        for (const ComboKey& key : combo.keys) {
            std::optional<int> code = keymap->send_code(key.name);
            if (!code) {
                throw KeyboardError("No key for '" + key.typed + "' on this keyboard");
            }
            codes.push_back(*code);
        }
        // Bounded: a modifier still held after the wait is left as it is.
        wait_for_modifiers_released(
            [&](const std::string& name) { return _query_pressed(keymap->codes_of(name)); });
        // XTest keys reach the raw listeners like any other (the user's own XTest tools
        // included, so the device cannot tell them apart): the time of sending marks ours.
        KeyDispatcher::OwnKeys own(dispatcher_);
        bool ok = true;
        {
            std::lock_guard lock(control_mutex_);
            for (int code : codes) {
                ok =
                    XTestFakeKeyEvent(control_display_, static_cast<unsigned>(code), True, 0) && ok;
            }
            for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
                ok =
                    XTestFakeKeyEvent(control_display_, static_cast<unsigned>(*it), False, 0) && ok;
            }
            XSync(control_display_, False);
        }
        if (!dispatcher_.on_callback_thread()) {
            _catch_up();
        }
        if (!ok) {
            throw KeyboardError("The X server did not take the key combination '" + chord + "'");
        }
    }

    std::vector<std::string> focused_window_classes() override {
        _check_open();
        std::lock_guard lock(control_mutex_);
        // The window manager's active window first; it can lag behind a focus change (or
        // name a window already gone), so the input focus answers when it tells nothing.
        std::vector<std::string> classes =
            wm_class_from(control_display_, active_window(control_display_));
        if (classes.empty()) {
            classes = wm_class_from(control_display_, focus_window(control_display_));
        }
        return classes;
    }

    std::optional<std::uint64_t> focused_window() override {
        _check_open();
        std::lock_guard lock(control_mutex_);
        // The same window the classes are read from.
        Window w = active_window(control_display_);
        if (w == None || wm_class_from(control_display_, w).empty()) {
            w = focus_window(control_display_);
        }
        if (w == None) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(w);
    }

  private:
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
        dispatcher_.set_names(std::make_shared<const X11Keymap>(X11Keymap::load(control_display_)));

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
        std::set<int> held;
        for (int code = 0; code < 256; ++code) {
            if (bit_set(keys, code)) {
                held.insert(code);
            }
        }
        dispatcher_.seed_held(std::move(held));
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

    // Returns once the keyboard thread has handled every key event the server made so far,
    // our own sent keys among them, so they are still handled as ours when that thread was
    // busy in a callback. Bounded: after CATCH_UP_LIMIT the keys are left to the margin.
    void _catch_up() {
        std::unique_lock lock(catch_up_mutex_);
        const std::uint64_t ticket = ++catch_up_asked_;
        char c = 0;
        [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
        if (!caught_up_.wait_for(lock, CATCH_UP_LIMIT,
                                 [&] { return catch_up_done_ >= ticket || stop_.load(); })) {
            log("Keyboard hook: the keyboard thread did not read our own keys within",
                std::to_string(CATCH_UP_LIMIT.count()), "ms");
        }
    }

    void _run() {
        dispatcher_.bind_to_current_thread();
        const int x_fd = ConnectionNumber(events_display_);
        while (!stop_.load()) {
            std::uint64_t asked = 0;
            {
                std::lock_guard lock(catch_up_mutex_);
                asked = catch_up_asked_;
            }
            const bool catching_up = asked > catch_up_done_;
            if (catching_up) {
                // The reply comes after every event the server queued for us before it.
                XSync(events_display_, False);
            }
            while (!stop_.load() && XPending(events_display_) > 0) {
                XEvent event;
                XNextEvent(events_display_, &event);
                _handle(event);
            }
            if (catching_up) {
                std::lock_guard lock(catch_up_mutex_);
                catch_up_done_ = asked;
                caught_up_.notify_all();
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
            dispatcher_.set_names(
                std::make_shared<const X11Keymap>(X11Keymap::load(events_display_)));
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
            repeat = (raw->flags & XIKeyRepeat) != 0;
        }
        XFreeEventData(events_display_, cookie);
        if (code >= 0) {
            dispatcher_.key_event(code, down, repeat);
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
    KeyDispatcher dispatcher_{std::make_shared<const X11Keymap>()};
    static constexpr std::chrono::milliseconds CATCH_UP_LIMIT{1000};
    std::mutex catch_up_mutex_;  // the two counts
    std::condition_variable caught_up_;
    std::uint64_t catch_up_asked_ = 0;
    std::uint64_t catch_up_done_ = 0;  // written by the keyboard thread only
    std::thread thread_;
};

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() {
    return std::make_unique<X11KeyboardHook>();
}

}  // namespace vocarra
