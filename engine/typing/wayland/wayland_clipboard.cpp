#include "engine/typing/wayland/wayland_clipboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/log.h"
#include "engine/typing/wayland/wayland_link.h"

namespace vocarra {

namespace {

// The text types, the one most programs ask for first.
constexpr const char* TEXT_FORMATS[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                        "TEXT", "STRING"};
// The hint and its value: a dictation is offered like a password, not kept.
constexpr const char* MANAGER_HINT = "x-kde-passwordManagerHint";
// How long the owner of the clipboard may take to hand over everything it holds.
constexpr auto SAVE_WAIT = std::chrono::seconds(3);
// A format larger than this is left out of what is saved.
constexpr std::size_t FORMAT_LIMIT = std::size_t{256} << 20;

// Reads every pipe to its end, all at once (an owner may write them in any order), until
// `SAVE_WAIT` has passed. Closes them. A format whose pipe did not end in time, or that
// grew past FORMAT_LIMIT, is left out.
ClipboardContents read_pipes(SelectionPipes& given) {
    struct Reading {
        SelectionPipes::Pipe pipe;
        std::string data;
        bool ended = false;
        bool failed = false;
    };
    std::vector<Reading> readings;
    for (SelectionPipes::Pipe& p : given.pipes) {
        readings.push_back({p, {}, false, false});
    }
    given.pipes.clear();
    const auto deadline = std::chrono::steady_clock::now() + SAVE_WAIT;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Reading*> open;
        for (Reading& r : readings) {
            if (!r.ended && !r.failed) {
                fds.push_back({r.pipe.fd, POLLIN, 0});
                open.push_back(&r);
            }
        }
        if (fds.empty()) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                open[i]->data.append(buffer, static_cast<std::size_t>(n));
                open[i]->failed = open[i]->data.size() > FORMAT_LIMIT;
            } else if (n == 0) {
                open[i]->ended = true;
            } else if (errno != EINTR && errno != EAGAIN) {
                open[i]->failed = true;
            }
        }
    }
    ClipboardContents contents;
    for (Reading& r : readings) {
        ::close(r.pipe.fd);
        if (r.ended) {
            contents.formats.push_back({r.pipe.mime, std::move(r.data)});
        } else {
            log("A clipboard format was left out of what is kept:", r.pipe.mime,
                r.failed ? "(unreadable or too large)"
                         : "(its owner did not hand it over in time)");
        }
    }
    return contents;
}

std::optional<ClipboardContents> save_selection(WaylandLink& link, Selection which) {
    SelectionPipes pipes = link.receive(which);
    if (!pipes.readable) {
        for (SelectionPipes::Pipe& p : pipes.pipes) {
            ::close(p.fd);
        }
        return std::nullopt;
    }
    return read_pipes(pipes);
}

void restore_selection(WaylandLink& link, Selection which, const ClipboardContents& contents) {
    if (contents.formats.empty()) {
        link.offer(which, std::nullopt);
        return;
    }
    link.offer(which, OfferedSource{contents.formats, nullptr, nullptr});
}

// What became of one offered dictation; shared with the link's callbacks.
struct OfferState {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool read = false;
    bool clipboard_gone = false;
    bool primary_offered = false;
    bool primary_gone = false;
};

class WaylandPasteWatch final : public PasteWatch {
  public:
    explicit WaylandPasteWatch(std::shared_ptr<OfferState> state) : state_(std::move(state)) {}

    void arm() override {
        std::lock_guard guard(state_->mutex);
        state_->armed = true;
        state_->read = false;
    }

    PasteRead wait_for_read(std::chrono::milliseconds limit) override {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, limit,
                                 [this] { return state_->read || state_->clipboard_gone; });
        return state_->read ? PasteRead::read : PasteRead::not_read;
    }

    bool still_offered(Selection which) override {
        std::lock_guard guard(state_->mutex);
        if (which == Selection::clipboard) {
            return !state_->clipboard_gone;
        }
        return state_->primary_offered && !state_->primary_gone;
    }

  private:
    std::shared_ptr<OfferState> state_;
};

OfferedSource watched_source(const std::string& text, const std::shared_ptr<OfferState>& state,
                             bool primary) {
    OfferedSource source;
    source.formats = offered_text(text, true).formats;
    source.on_read = [state](const std::string& mime) {
        if (!is_text_format(mime)) {
            return;  // the hint, read by a clipboard manager
        }
        std::lock_guard guard(state->mutex);
        if (state->armed) {
            state->read = true;
            state->changed.notify_all();
        }
    };
    source.on_cancelled = [state, primary] {
        std::lock_guard guard(state->mutex);
        (primary ? state->primary_gone : state->clipboard_gone) = true;
        state->changed.notify_all();
    };
    return source;
}

}  // namespace

ClipboardContents offered_text(const std::string& text, bool with_manager_hint) {
    ClipboardContents c;
    for (const char* mime : TEXT_FORMATS) {
        c.formats.push_back({mime, text});
    }
    if (with_manager_hint) {
        c.formats.push_back({MANAGER_HINT, "secret"});
    }
    return c;
}

bool is_text_format(const std::string& mime) {
    return std::any_of(std::begin(TEXT_FORMATS), std::end(TEXT_FORMATS),
                       [&](const char* t) { return mime == t; });
}

WaylandClipboard::WaylandClipboard(std::shared_ptr<WaylandLink> link) : link_(std::move(link)) {}

std::optional<std::string> WaylandClipboard::read() {
    const std::optional<ClipboardContents> saved = save();
    if (!saved) {
        return std::nullopt;
    }
    for (const char* mime : TEXT_FORMATS) {
        for (const ClipboardContents::Format& f : saved->formats) {
            if (f.name == mime) {
                return f.data;
            }
        }
    }
    return std::string();
}

void WaylandClipboard::write(const std::string& text) {
    restore_selection(*link_, Selection::clipboard, offered_text(text, false));
}

std::optional<ClipboardContents> WaylandClipboard::save() {
    return save_selection(*link_, Selection::clipboard);
}

void WaylandClipboard::restore(const ClipboardContents& contents) {
    restore_selection(*link_, Selection::clipboard, contents);
}

std::optional<ClipboardContents> WaylandClipboard::save_primary() {
    if (link_->globals().data_control < 2) {
        return std::nullopt;
    }
    return save_selection(*link_, Selection::primary);
}

void WaylandClipboard::restore_primary(const ClipboardContents& contents) {
    if (link_->globals().data_control >= 2) {
        restore_selection(*link_, Selection::primary, contents);
    }
}

WaylandClipboardOwner::WaylandClipboardOwner(std::shared_ptr<WaylandLink> link)
    : link_(std::move(link)) {}

std::unique_ptr<PasteWatch> WaylandClipboardOwner::offer(const std::string& text, OfferOn on) {
    auto state = std::make_shared<OfferState>();
    link_->offer(Selection::clipboard, watched_source(text, state, false));
    if (on == OfferOn::clipboard_and_primary && link_->globals().data_control >= 2) {
        link_->offer(Selection::primary, watched_source(text, state, true));
        std::lock_guard guard(state->mutex);
        state->primary_offered = true;
    }
    return std::make_unique<WaylandPasteWatch>(std::move(state));
}

}  // namespace vocarra
