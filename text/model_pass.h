#pragma once

#include <functional>

namespace vocarra {

// What a pass of the language model over its weights does: read a batch of the prompt,
// or write the answer's next token (or a few, with drafts); Ended: the pass is over.
enum class ModelPass { Prompt, Answer, Ended };

// Runs before each pass with its kind and after it with Ended, however it ended. Before a
// pass it may block while work that goes first (the speech model) runs, or throw to stop
// the completion; after one it must not throw.
using BetweenPasses = std::function<void(ModelPass)>;

}  // namespace vocarra
