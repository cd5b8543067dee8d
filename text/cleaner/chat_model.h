#pragma once

#include <cstdint>
#include <string>

namespace vocarra {

// One chat completion facility: a system message and a user message in, the answer's
// text out. Throws std::exception on failure. Not thread-safe: callers serialise.
class ChatModel {
  public:
    virtual ~ChatModel() = default;
    // Gets ready for completions with this system message (for example by evaluating it
    // ahead of time). The default does nothing.
    virtual void prepare(const std::string& system) { (void)system; }
    virtual std::string complete(const std::string& system, const std::string& user,
                                 int max_tokens) = 0;
};

}  // namespace vocarra
