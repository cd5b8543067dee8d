#pragma once

#include <functional>

namespace vocarra {

// What a pass of the language model over its weights does: read a batch of the prompt,
// or write the answer's next token (or a few, with drafts).
enum class ModelPass { Prompt, Answer };

// Runs before each pass; may block while work that goes first (the speech model) runs.
using BetweenPasses = std::function<void(ModelPass)>;

}  // namespace vocarra
