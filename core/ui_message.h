#pragma once

#include <string>
#include <variant>

#include "core/blocking_queue.h"
#include "core/types.h"

namespace vocarra {

// ("status", "state", text): the engine's one-line state for the sidebar.
struct StateMessage {
    std::string text;
};
// ("status", "model", text): shown behind "Cleanup model: " in the footer.
struct ModelMessage {
    std::string text;
};
// ("history", record): one finished dictation.
struct HistoryMessage {
    HistoryEntry record;
};

using UiMessage = std::variant<StateMessage, ModelMessage, HistoryMessage>;
using UiQueue = BlockingQueue<UiMessage>;

}  // namespace vocarra
