#pragma once

#include <string>
#include <variant>

#include "core/blocking_queue.h"
#include "core/types.h"

namespace vocarra {

// What the engine is doing, as its state line says it.
enum class EngineState {
    Idle,       // ready for a tap ("Idle - tap CTRL+ALT to talk"), also with the hotkey unavailable
    Listening,  // recording
    Working,    // loading the speech model, or transcribing, cleaning up, typing
    Done,       // a dictation was typed
    Error,      // a failure: the speech model, the microphone, the paste, nothing heard
};

// The engine's one-line state for the sidebar: its kind, and the text shown.
struct StateMessage {
    EngineState state;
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

// Whether a cancelled recording is kept, so the window can offer to use it after all.
struct CancelledMessage {
    bool kept;
};

// The words of the running recording so far: its chunks' texts as transcribed, joined and
// given the quick cleanup, for the recording indicator's line. Posted after each chunk while
// the recording is spoken, never after its stop or cancel. Not logged, never copied.
struct WordsMessage {
    std::string text;
};

// The microphone's input as the running recording hears it, read by the window's level
// meter (not a message: the engine keeps it in atomics the window polls).
struct MicLevel {
    float level = 0.0f;      // the loudest sample of the latest block, 0..1
    double seconds = 0.0;    // heard so far by the running (or the last) recording
    bool any_sound = false;  // a sample that was not exactly zero has come in
};

using UiMessage =
    std::variant<StateMessage, ModelMessage, HistoryMessage, CancelledMessage, WordsMessage>;
using UiQueue = BlockingQueue<UiMessage>;

}  // namespace vocarra
