#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/model_pass.h"

namespace vocarra {

// An earlier exchange of the same conversation.
struct ChatTurn {
    std::string user;
    std::string assistant;
};

// One completion: the system message, the earlier turns (oldest first) and the user
// message the answer is for.
struct ChatRequest {
    std::string system;
    std::vector<ChatTurn> earlier;
    std::string user;
    int max_tokens = 0;
    // Called before each pass over the model's weights, with what it does; may block while
    // work that goes first (the speech model) runs, or throw CompletionStopped to end the
    // completion there. Unset: never waits.
    BetweenPasses between_passes;
};

// Thrown by a between-passes call to give a completion up before its next pass. The
// model's context keeps what the passes before it evaluated, so a later completion can
// still reuse it.
class CompletionStopped : public std::runtime_error {
  public:
    CompletionStopped() : std::runtime_error("the completion was stopped") {}
};

// One chat completion facility: the messages in, the answer's text out. Throws
// std::exception on failure. Not thread-safe: callers serialise.
class ChatModel {
  public:
    virtual ~ChatModel() = default;
    // Gets ready for completions with this system message (for example by evaluating it
    // ahead of time). The default does nothing.
    virtual void prepare(const std::string& system) { (void)system; }
    // Gets ready for a completion whose prompt starts as `next`'s does, up to the end of
    // its user text (which the completion's user text will continue), for example by
    // evaluating that much now. The default does nothing.
    virtual void prepare_turn(const ChatRequest& next) { (void)next; }
    virtual std::string complete(const ChatRequest& request) = 0;
};

}  // namespace vocarra
