#pragma once

#include <string>
#include <utility>

#include "core/ui_message.h"

namespace vocarra {

// The engine's messages to the window: its state line, the cleanup model's line, a
// finished dictation for History, whether a cancelled recording is kept, and the words of the
// running recording so far.
// Threads: any part posts from any thread (the queue has its own lock); nothing here
// blocks or fails (only an allocation can fail, and the message is then lost).
class WindowMessages {
  public:
    explicit WindowMessages(UiQueue& ui) : ui_(ui) {}

    void state(EngineState state, std::string text) noexcept {
        post(StateMessage{state, std::move(text)});
    }
    void model(std::string text) noexcept { post(ModelMessage{std::move(text)}); }
    void history(HistoryEntry record) noexcept { post(HistoryMessage{std::move(record)}); }
    void cancelled_kept(bool kept) noexcept { post(CancelledMessage{kept}); }
    void words(std::string text) noexcept { post(WordsMessage{std::move(text)}); }

  private:
    void post(UiMessage message) noexcept {
        try {
            ui_.put(std::move(message));
        } catch (...) {
            // Only an allocation can fail here; the message is then lost.
        }
    }

    UiQueue& ui_;
};

}  // namespace vocarra
