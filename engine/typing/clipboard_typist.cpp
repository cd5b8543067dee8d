#include "engine/typing/clipboard_typist.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/log.h"

namespace vocarra {

void start_detached(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

struct ClipboardTypist::State {
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<KeySender> keys;
    TypingDelays delays;
    TaskStarter start_restore;
    PasteKeysSource paste_keys;

    std::mutex mutex;
    std::condition_variable freed;
    bool busy = false;    // a paste, or the restore that follows it, is under way
    bool closed = false;  // the typist is gone: no more restores

    std::optional<ClipboardContents> save_clipboard() {
        try {
            return clipboard->save();
        } catch (...) {
            return std::nullopt;
        }
    }

    std::optional<std::string> read_clipboard() {
        try {
            return clipboard->read();
        } catch (...) {
            return std::nullopt;
        }
    }

    // The keys that paste into the focused window; ctrl+v when it cannot be told.
    std::string paste_chord() {
        std::vector<std::string> classes;
        PasteKeyOverrides overrides;
        try {
            classes = keys->focused_window_classes();
            if (paste_keys) {
                overrides = paste_keys();
            }
        } catch (const std::exception& e) {
            log("Focused window not known:", e.what(), "- pasting with the default keys");
        } catch (...) {
            log("Focused window not known - pasting with the default keys");
        }
        return paste_chord_for(classes, overrides);
    }

    void acquire() {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return !busy; });
        busy = true;
    }

    void release() {
        {
            std::lock_guard lock(mutex);
            busy = false;
        }
        freed.notify_all();
    }

    void restore(const ClipboardContents& saved, const std::string& dictated) {
        {
            std::lock_guard lock(mutex);
            // Something else on the clipboard (a copy by the user, or a failed read) stays.
            if (!closed && read_clipboard() == dictated) {
                try {
                    clipboard->restore(saved);
                } catch (...) {
                    // The dictated text stays on the clipboard.
                }
            }
        }
        release();
    }
};

ClipboardTypist::ClipboardTypist(std::shared_ptr<Clipboard> clipboard,
                                 std::shared_ptr<KeySender> keys, TypingDelays delays,
                                 TaskStarter start_restore, PasteKeysSource paste_keys)
    : state_(std::make_shared<State>()) {
    state_->clipboard = std::move(clipboard);
    state_->keys = std::move(keys);
    state_->delays = delays;
    state_->start_restore = std::move(start_restore);
    state_->paste_keys = std::move(paste_keys);
}

ClipboardTypist::~ClipboardTypist() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
}

void ClipboardTypist::type_into_active_app(const std::string& text) {
    State& s = *state_;
    // One paste at a time, each with its restore: the application that takes a paste
    // fetches the text some time after the ctrl+v, and a restore must never write back
    // an earlier dictation.
    s.acquire();
    std::optional<ClipboardContents> saved;
    try {
        saved = s.save_clipboard();
        s.clipboard->write(text);
        std::this_thread::sleep_for(s.delays.settle);
        s.keys->send(s.paste_chord());
    } catch (...) {
        s.release();  // nothing to restore: the dictated text, if written, stays
        throw;
    }
    if (!saved) {
        s.release();
        return;
    }
    try {
        s.start_restore([state = state_, saved = *saved, text] {
            std::this_thread::sleep_for(state->delays.restore);
            state->restore(saved, text);
        });
        return;
    } catch (const std::exception& e) {
        log("Clipboard restore thread failed:", e.what(), "- restoring in place");
    } catch (...) {
        log("Clipboard restore thread failed: unknown error - restoring in place");
    }
    // The restore is what lets the paste lock go, so it happens here instead.
    std::this_thread::sleep_for(s.delays.restore);
    s.restore(*saved, text);
}

}  // namespace vocarra
