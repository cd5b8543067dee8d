#include "engine/typing/clipboard_typist.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vocarra {

struct ClipboardTypist::State {
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<KeySender> keys;
    TypingDelays delays;

    std::mutex mutex;  // one paste or restore at a time; guards the fields below
    bool closed = false;
    std::uint64_t generation = 0;  // of the latest paste; a restore of an older one is void
    struct Pending {
        std::string saved;     // the text to put back
        std::string dictated;  // what the paste put on the clipboard
    };
    std::optional<Pending> pending;  // the restore still to come

    std::optional<std::string> read_clipboard() {
        try {
            return clipboard->read();
        } catch (...) {
            return std::nullopt;
        }
    }

    void restore(std::uint64_t of_generation) {
        std::lock_guard lock(mutex);
        if (closed || generation != of_generation || !pending) {
            return;
        }
        Pending p = std::move(*pending);
        pending.reset();
        // Something else on the clipboard (a copy by the user, or a failed read) stays.
        if (read_clipboard() != p.dictated) {
            return;
        }
        try {
            clipboard->write(p.saved);
        } catch (...) {
            // The dictated text stays on the clipboard.
        }
    }
};

ClipboardTypist::ClipboardTypist(std::shared_ptr<Clipboard> clipboard,
                                 std::shared_ptr<KeySender> keys, TypingDelays delays)
    : state_(std::make_shared<State>()) {
    state_->clipboard = std::move(clipboard);
    state_->keys = std::move(keys);
    state_->delays = delays;
}

ClipboardTypist::~ClipboardTypist() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->pending.reset();
}

void ClipboardTypist::type_into_active_app(const std::string& text) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);

    std::optional<std::string> saved = s.read_clipboard();
    if (s.pending && (!saved || *saved == s.pending->dictated)) {
        // The earlier dictation is still on the clipboard: what to bring back is what it
        // replaced.
        saved = s.pending->saved;
    }

    s.clipboard->write(text);  // a failure leaves the earlier restore in place
    std::uint64_t generation = ++s.generation;
    s.pending.reset();

    std::this_thread::sleep_for(s.delays.settle);
    s.keys->send("ctrl+v");  // a failure leaves the dictated text on the clipboard

    if (!saved) {
        return;
    }
    s.pending = State::Pending{std::move(*saved), text};
    lock.unlock();
    std::thread([state = state_, generation] {
        std::this_thread::sleep_for(state->delays.restore);
        state->restore(generation);
    }).detach();
}

}  // namespace vocarra
