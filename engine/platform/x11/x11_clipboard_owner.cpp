// The clipboard served by a window of our own, on X11.
//
// A thread of its own, with a display connection of its own, owns the CLIPBOARD selection
// (and PRIMARY too when the paste keys may read it) while a dictated text is offered and
// answers each reader's SelectionRequest itself: TARGETS and TIMESTAMP; UTF8_STRING, TEXT
// and text/plain;charset=utf-8 with the text; STRING and text/plain with its Latin-1 form;
// a text too long for one request in INCR steps; and x-kde-passwordManagerHint "secret",
// the hint that makes clipboard managers (Klipper, CopyQ, GPaste) keep no copy of it. A reader
// counts as the paste's target when its window belongs to the X client of the focused (or the
// active) window, or to another X client of the same process (some programs read the
// clipboard over a connection of their own, as Alacritty does; the server names a client's
// process through its X-Resource extension): a clipboard manager, a program of its own,
// does not.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "engine/platform/x11/x11_shared.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/offer_ledger.h"

namespace vocarra {

namespace {

using Clock = std::chrono::steady_clock;

// How long `offer` waits for the owner's thread to take the clipboard.
constexpr auto TAKE_LIMIT = std::chrono::seconds(2);
// An INCR reader that stops reading for this long is given up.
constexpr auto INCR_STALL = std::chrono::seconds(5);
// The most bytes one property change carries (well inside every server's request limit;
// Xlib's own limit is checked too).
constexpr std::size_t MOST_PER_CHANGE = 256 * 1024;
// The hint's target and value: a dictation is offered like a password, not kept.
constexpr const char* MANAGER_HINT = "x-kde-passwordManagerHint";
constexpr std::string_view MANAGER_HINT_VALUE = "secret";

// The Latin-1 form STRING readers get: a character beyond U+00FF becomes '?'.
std::string latin1_of(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const utf8::CodePoint c = utf8::decode(text, i);
        out += c.value <= 0xFF ? static_cast<char>(c.value) : '?';
        i += c.size;
    }
    return out;
}

// The process of the X client that made window `w`, as the server knows it; 0 when it
// cannot tell (a client over the network, or a server without the extension).
long process_of(Display* d, Window w) {
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(d, 1, &spec, &count, &values) != Success) {
        return 0;
    }
    long pid = 0;
    for (long i = 0; i < count; ++i) {
        if (const pid_t p = XResGetClientPid(&values[i]); p > 0) {
            pid = p;
        }
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

struct Atoms {
    Atom clipboard, primary, targets, timestamp, multiple, incr, utf8_string, text, string, plain,
        plain_utf8, manager_hint, stamp_property;

    explicit Atoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False)),
          primary(XA_PRIMARY),
          targets(XInternAtom(d, "TARGETS", False)),
          timestamp(XInternAtom(d, "TIMESTAMP", False)),
          multiple(XInternAtom(d, "MULTIPLE", False)),
          incr(XInternAtom(d, "INCR", False)),
          utf8_string(XInternAtom(d, "UTF8_STRING", False)),
          text(XInternAtom(d, "TEXT", False)),
          string(XA_STRING),
          plain(XInternAtom(d, "text/plain", False)),
          plain_utf8(XInternAtom(d, "text/plain;charset=utf-8", False)),
          manager_hint(XInternAtom(d, MANAGER_HINT, False)),
          stamp_property(XInternAtom(d, "VOCARRA_TIMESTAMP", False)) {}
};

// One INCR transfer under way: the reader deletes the property, we write the next piece.
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t sent = 0;
    bool finished = false;  // the closing empty piece was written
    std::uint64_t offer;
    bool by_focused_app;
    Clock::time_point last_step;
};

class X11ClipboardOwner final : public ClipboardOwner {
  public:
    X11ClipboardOwner(Display* d, int wake_read, int wake_write)
        : d_(d), atoms_(d), wake_read_(wake_read), wake_write_(wake_write) {
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(d_, window_, PropertyChangeMask);
        const std::size_t most =
            static_cast<std::size_t>(XExtendedMaxRequestSize(d_) > 0 ? XExtendedMaxRequestSize(d_)
                                                                     : XMaxRequestSize(d_)) *
            4;
        per_change_ = std::min(MOST_PER_CHANGE, most > 1024 ? most - 1024 : most / 2);
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // Client ids (with their processes) came with version 1.2.
        has_xres_ = XResQueryExtension(d_, &event_base, &error_base) &&
                    XResQueryVersion(d_, &major, &minor) &&
                    (major > 1 || (major == 1 && minor >= 2));
        XFlush(d_);
        thread_ = std::thread([this] { _run(); });
    }

    ~X11ClipboardOwner() override {
        stop_.store(true);
        _wake();
        thread_.join();
        XDestroyWindow(d_, window_);
        XCloseDisplay(d_);
        close(wake_read_);
        close(wake_write_);
    }

    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    std::unique_ptr<PasteWatch> offer(const std::string& text, OfferOn on) override {
        std::unique_lock lock(mutex_);
        const std::uint64_t ask = ++asks_;
        wanted_ = text;
        wanted_on_ = on;
        _wake();
        if (!taken_.wait_for(lock, TAKE_LIMIT, [&] { return answered_ >= ask; })) {
            throw std::runtime_error("the clipboard thread did not answer within 2 s");
        }
        if (!take_error_.empty()) {
            throw std::runtime_error(take_error_);
        }
        return ledger_->watch(taken_offer_);
    }

  private:
    void _wake() {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = write(wake_write_, &c, 1);
    }

    void _run() {
        const int fd = ConnectionNumber(d_);
        while (!stop_.load()) {
            _take_if_asked();
            while (XPending(d_) > 0) {
                XEvent event;
                XNextEvent(d_, &event);
                _handle(event);
            }
            _drop_stalled();
            XFlush(d_);
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
            const int timeout_ms = transfers_.empty() ? -1 : 1000;
            if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN)) {
                char buf[64];
                [[maybe_unused]] const ssize_t n = read(wake_read_, buf, sizeof buf);
            }
        }
    }

    // A server time for the selection: the time of a property change on our window.
    Time _server_time() {
        XChangeProperty(d_, window_, atoms_.stamp_property, XA_STRING, 8, PropModeAppend, nullptr,
                        0);
        XEvent event;
        // The server always reports the change; other events wait in the queue meanwhile.
        XIfEvent(
            d_, &event,
            [](Display*, XEvent* e, XPointer arg) -> Bool {
                const auto* self = reinterpret_cast<const X11ClipboardOwner*>(arg);
                return e->type == PropertyNotify && e->xproperty.window == self->window_ &&
                       e->xproperty.atom == self->atoms_.stamp_property;
            },
            reinterpret_cast<XPointer>(this));
        return event.xproperty.time;
    }

    void _take_if_asked() {
        std::optional<std::string> text;
        OfferOn on = OfferOn::clipboard;
        std::uint64_t ask = 0;
        {
            std::lock_guard lock(mutex_);
            if (answered_ == asks_) {
                return;
            }
            text = std::move(wanted_);
            on = wanted_on_;
            ask = asks_;
        }
        const Time time = _server_time();
        const std::uint64_t offer = ledger_->begin(on);
        text_ = std::move(*text);
        offer_ = offer;
        offer_time_ = time;
        XSetSelectionOwner(d_, atoms_.clipboard, window_, time);
        owning_clipboard_ = XGetSelectionOwner(d_, atoms_.clipboard) == window_;
        if (!owning_clipboard_) {
            ledger_->note_lost(Selection::clipboard);
        }
        if (on == OfferOn::clipboard_and_primary) {
            XSetSelectionOwner(d_, atoms_.primary, window_, time);
            owning_primary_ = XGetSelectionOwner(d_, atoms_.primary) == window_;
            if (!owning_primary_) {
                log("Clipboard: another program kept the PRIMARY selection");
                ledger_->note_lost(Selection::primary);
            }
        } else if (owning_primary_) {
            // An earlier dictation's selection: this offer is not on it, so it is let go
            // rather than left serving the new text unasked.
            XSetSelectionOwner(d_, atoms_.primary, None, time);
            owning_primary_ = false;
        }
        {
            std::lock_guard lock(mutex_);
            answered_ = ask;
            taken_offer_ = offer;
            take_error_ = owning_clipboard_ ? "" : "another program kept the clipboard";
        }
        taken_.notify_all();
    }

    void _handle(const XEvent& event) {
        switch (event.type) {
            case SelectionRequest:
                _answer(event.xselectionrequest);
                break;
            case SelectionClear:
                if (event.xselectionclear.time < offer_time_) {
                    break;  // about an earlier take
                }
                if (event.xselectionclear.selection == atoms_.clipboard) {
                    owning_clipboard_ = false;
                    ledger_->note_lost(Selection::clipboard);
                } else if (event.xselectionclear.selection == atoms_.primary) {
                    owning_primary_ = false;
                    ledger_->note_lost(Selection::primary);
                }
                if (!owning_clipboard_ && !owning_primary_) {
                    text_.clear();
                }
                break;
            case PropertyNotify:
                if (event.xproperty.state == PropertyDelete) {
                    _step(event.xproperty.window, event.xproperty.atom);
                }
                break;
            default:
                break;
        }
    }

    // Whether `requestor` belongs to the program the user is typing into.
    bool _of_focused_app(Window requestor) {
        const unsigned long reader = client_of(d_, requestor);
        long reader_process = -1;  // asked for only when the clients differ
        for (Window w : {focus_window(d_), active_window(d_)}) {
            if (w == None || w == DefaultRootWindow(d_)) {
                continue;
            }
            if (client_of(d_, w) == reader) {
                return true;
            }
            if (!has_xres_) {
                continue;
            }
            if (reader_process < 0) {
                reader_process = process_of(d_, requestor);
            }
            if (reader_process > 0 && process_of(d_, w) == reader_process) {
                return true;
            }
        }
        return false;
    }

    void _answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = None;  // refused unless answered below
        reply.time = request.time;

        const Atom property = request.property != None ? request.property : request.target;
        const bool held = (request.selection == atoms_.clipboard && owning_clipboard_) ||
                          (request.selection == atoms_.primary && owning_primary_);
        const bool current = held && (request.time == CurrentTime || request.time >= offer_time_);
        if (current) {
            const Atom t = request.target;
            if (t == atoms_.targets) {
                const Atom list[] = {atoms_.targets,    atoms_.timestamp,   atoms_.utf8_string,
                                     atoms_.plain_utf8, atoms_.text,        atoms_.string,
                                     atoms_.plain,      atoms_.manager_hint};
                XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list),
                                static_cast<int>(std::size(list)));
                reply.property = property;
            } else if (t == atoms_.timestamp) {
                const long time = static_cast<long>(offer_time_);
                XChangeProperty(d_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&time), 1);
                reply.property = property;
            } else if (t == atoms_.utf8_string || t == atoms_.text || t == atoms_.plain_utf8) {
                _send(request.requestor, property, t == atoms_.text ? atoms_.utf8_string : t,
                      text_);
                reply.property = property;
            } else if (t == atoms_.string || t == atoms_.plain) {
                _send(request.requestor, property, t, latin1_of(text_));
                reply.property = property;
            } else if (t == atoms_.manager_hint) {
                // Not the text: its reader has not fetched the dictation.
                XChangeProperty(d_, request.requestor, property, t, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(MANAGER_HINT_VALUE.data()),
                                static_cast<int>(MANAGER_HINT_VALUE.size()));
                reply.property = property;
            }
        }
        XEvent out{};
        out.xselection = reply;
        XSendEvent(d_, request.requestor, False, NoEventMask, &out);
    }

    // Writes the data at once, or starts an INCR transfer when it is too long.
    void _send(Window requestor, Atom property, Atom type, std::string data) {
        const bool by_focused_app = _of_focused_app(requestor);
        if (data.size() <= per_change_) {
            XChangeProperty(d_, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
            ledger_->note_read(offer_, by_focused_app);
            return;
        }
        XSelectInput(d_, requestor, PropertyChangeMask);
        const long size = static_cast<long>(data.size());
        XChangeProperty(d_, requestor, property, atoms_.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0, false, offer_,
                                      by_focused_app, Clock::now()});
    }

    // The reader took the last piece of an INCR transfer: the next one, or the end.
    void _step(Window window, Atom property) {
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != window || it->property != property) {
                continue;
            }
            if (it->finished) {
                _forget(it);  // the reader took the closing empty piece
                return;
            }
            const std::size_t n = std::min(per_change_, it->data.size() - it->sent);
            XChangeProperty(d_, window, property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->data.data() + it->sent),
                            static_cast<int>(n));
            it->sent += n;
            it->last_step = Clock::now();
            if (n == 0) {
                // The empty piece closes the transfer: the reader has the whole text.
                it->finished = true;
                ledger_->note_read(it->offer, it->by_focused_app);
            }
            return;
        }
    }

    void _forget(std::list<Transfer>::iterator it) {
        const Window window = it->requestor;
        transfers_.erase(it);
        const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                      [&](const Transfer& t) { return t.requestor == window; });
        if (!more && window != window_) {
            XSelectInput(d_, window, NoEventMask);
        }
    }

    void _drop_stalled() {
        const Clock::time_point now = Clock::now();
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            auto next = std::next(it);
            if (now - it->last_step > INCR_STALL) {
                log("Clipboard: a reader stopped taking the text midway");
                _forget(it);
            }
            it = next;
        }
    }

    Display* d_;
    Atoms atoms_;
    int wake_read_;
    int wake_write_;
    Window window_ = None;
    std::size_t per_change_ = MOST_PER_CHANGE;
    bool has_xres_ = false;
    std::shared_ptr<OfferLedger> ledger_ = std::make_shared<OfferLedger>();
    std::atomic<bool> stop_{false};
    std::thread thread_;

    // Between `offer` and the thread.
    std::mutex mutex_;
    std::condition_variable taken_;
    std::uint64_t asks_ = 0;      // under mutex_
    std::uint64_t answered_ = 0;  // under mutex_
    std::optional<std::string> wanted_;
    OfferOn wanted_on_ = OfferOn::clipboard;
    std::uint64_t taken_offer_ = 0;
    std::string take_error_;

    // The thread's own.
    std::string text_;
    std::uint64_t offer_ = 0;
    Time offer_time_ = CurrentTime;
    bool owning_clipboard_ = false;
    bool owning_primary_ = false;
    std::list<Transfer> transfers_;
};

}  // namespace

std::shared_ptr<ClipboardOwner> make_clipboard_owner() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return nullptr;
    }
    init_xlib_once();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        log("Clipboard: cannot open the X11 display - pastes are not confirmed");
        return nullptr;
    }
    int wake[2];
    if (pipe(wake) != 0) {
        XCloseDisplay(d);
        log("Clipboard: no pipe for the owner thread - pastes are not confirmed");
        return nullptr;
    }
    return std::make_shared<X11ClipboardOwner>(d, wake[0], wake[1]);
}

}  // namespace vocarra
