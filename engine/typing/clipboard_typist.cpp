#include "engine/typing/clipboard_typist.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"

namespace vocarra {

void start_detached(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

namespace {

// The window a paste went to.
struct PastedWindow {
    std::vector<std::string> classes;
    std::optional<std::uint64_t> id;
};

}  // namespace

struct ClipboardTypist::State {
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<KeySender> keys;
    TypingDelays delays;
    TaskStarter start_restore;
    PasteKeysSource paste_keys;
    std::shared_ptr<ClipboardOwner> owner;

    std::mutex mutex;
    std::function<void()> not_landed;  // guarded by mutex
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

    std::optional<ClipboardContents> save_primary() {
        try {
            return clipboard->save_primary();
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

    // The keys that paste into the focused window (which goes into `window`); ctrl+v when
    // it cannot be told.
    std::string paste_chord(PastedWindow& window) {
        PasteKeyOverrides overrides;
        std::vector<std::string>& classes = window.classes;
        try {
            window.id = keys->focused_window();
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

    // Puts the text on the clipboard: offered by the owner when there is one, so its read is
    // seen (then the watch), else written through the clipboard (then nullptr).
    std::unique_ptr<PasteWatch> put_text(const std::string& text, OfferOn on) {
        if (owner) {
            try {
                return owner->offer(text, on);
            } catch (const std::exception& e) {
                log("Clipboard offer failed:", e.what(), "- pasting without confirmation");
            } catch (...) {
                log("Clipboard offer failed - pasting without confirmation");
            }
        }
        clipboard->write(text);
        return nullptr;
    }

    // The keys that follow a confirmed paste, while the paste lock is still held; only
    // into the window the text was pasted into.
    void send_after(const AfterConfirmed& after, const PastedWindow& window) {
        if (!after) {
            return;
        }
        try {
            const std::string chord = after(window.classes);
            if (chord.empty()) {
                return;
            }
            if (window.id && keys->focused_window() != window.id) {
                log("The focus moved after the paste: no", chord, "sent");
                return;
            }
            keys->send(chord);
            log("Sent", chord, "after the paste");
        } catch (const std::exception& e) {
            log("Keys after the paste failed:", e.what());
        } catch (...) {
            log("Keys after the paste failed");
        }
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

    // After the paste keys: waits for the target's read (or the fixed delay when the text is
    // not watched), then puts the saved contents back while the dictated text is still there.
    void finish(const std::optional<ClipboardContents>& saved,
                const std::optional<ClipboardContents>& saved_primary, PasteWatch* watch,
                const std::string& dictated, std::chrono::steady_clock::time_point sent,
                const AfterConfirmed& after, const PastedWindow& window) {
        const PasteRead outcome =
            watch ? watch->wait_for_read(delays.confirm) : PasteRead::cannot_tell;
        if (outcome == PasteRead::read) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - sent);
            log("Paste read by its target", ms.count(), "ms after the keys");
            std::this_thread::sleep_for(delays.after_read);
            send_after(after, window);
        }
        if (outcome == PasteRead::not_read) {
            {
                std::lock_guard lock(mutex);
                if (watch->still_offered(Selection::clipboard)) {
                    // Left on the clipboard, so a paste by hand still gets it.
                    log("Paste not confirmed");
                    if (!closed && not_landed) {
                        not_landed();
                    }
                } else {
                    log("Paste not confirmed - the clipboard was taken over meanwhile");
                }
            }
            release();
            return;
        }
        if (outcome == PasteRead::cannot_tell) {
            // The target's read is not seen: it gets the fixed delay to fetch the text.
            std::this_thread::sleep_for(delays.restore);
        }
        {
            std::lock_guard lock(mutex);
            // Something else on a selection (a copy or a new selection by the user, or a
            // failed read) stays. Both are looked at before either is put back.
            const bool ours =
                watch ? watch->still_offered(Selection::clipboard) : read_clipboard() == dictated;
            const bool primary_ours = watch && watch->still_offered(Selection::primary);
            if (!closed && saved && ours) {
                try {
                    clipboard->restore(*saved);
                } catch (...) {
                    // The dictated text stays on the clipboard.
                }
            }
            if (!closed && saved_primary && primary_ours) {
                try {
                    clipboard->restore_primary(*saved_primary);
                } catch (...) {
                    // The dictated text stays selected.
                }
            }
        }
        release();
    }
};

ClipboardTypist::ClipboardTypist(std::shared_ptr<Clipboard> clipboard,
                                 std::shared_ptr<KeySender> keys, TypingDelays delays,
                                 TaskStarter start_restore, PasteKeysSource paste_keys,
                                 std::shared_ptr<ClipboardOwner> owner)
    : state_(std::make_shared<State>()) {
    state_->clipboard = std::move(clipboard);
    state_->keys = std::move(keys);
    state_->delays = delays;
    state_->start_restore = std::move(start_restore);
    state_->paste_keys = std::move(paste_keys);
    state_->owner = std::move(owner);
}

void ClipboardTypist::on_paste_not_landed(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->not_landed = std::move(handler);
}

ClipboardTypist::~ClipboardTypist() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
}

void ClipboardTypist::type_into_active_app(const std::string& text) {
    type_then(text, {});
}

void ClipboardTypist::type_then(const std::string& text, AfterConfirmed after) {
    State& s = *state_;
    PastedWindow window;
    // One paste at a time, each with its restore: the application that takes a paste
    // fetches the text some time after the ctrl+v, and a restore must never write back
    // an earlier dictation.
    s.acquire();
    std::optional<ClipboardContents> saved;
    std::optional<ClipboardContents> saved_primary;
    std::shared_ptr<PasteWatch> watch;
    std::chrono::steady_clock::time_point sent;
    try {
        const std::string chord = s.paste_chord(window);
        // Keys that may paste the selection get the text there too, so they never paste
        // whatever the user last selected.
        const OfferOn on =
            chord_may_paste_primary(chord) ? OfferOn::clipboard_and_primary : OfferOn::clipboard;
        saved = s.save_clipboard();
        if (on == OfferOn::clipboard_and_primary) {
            saved_primary = s.save_primary();
        }
        watch = s.put_text(text, on);
        std::this_thread::sleep_for(s.delays.settle);
        if (watch) {
            watch->arm();
        }
        s.keys->send(chord);
        sent = std::chrono::steady_clock::now();
    } catch (...) {
        s.release();  // nothing to restore: the dictated text, if written, stays
        throw;
    }
    if (!saved && !watch) {
        s.release();
        return;
    }
    auto finish = [state = state_, saved = std::move(saved),
                   saved_primary = std::move(saved_primary), watch, text, sent,
                   after = std::move(after), window = std::move(window)] {
        state->finish(saved, saved_primary, watch.get(), text, sent, after, window);
    };
    try {
        s.start_restore(finish);
        return;
    } catch (const std::exception& e) {
        log("Clipboard restore thread failed:", e.what(), "- restoring in place");
    } catch (...) {
        log("Clipboard restore thread failed: unknown error - restoring in place");
    }
    // The restore is what lets the paste lock go, so it happens here instead.
    finish();
}

}  // namespace vocarra
