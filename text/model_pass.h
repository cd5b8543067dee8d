#pragma once

#include <functional>

namespace vocarra {

// What a pass of the language model over its weights does: read a batch of the prompt,
// or write the answer's next token (or a few, with drafts); Ended: the pass is over.
// Kept: no pass; after an answer pass has ended, once for each drafted token it wrote
// beside its own, so the answer is that many tokens further on than its passes.
enum class ModelPass { Prompt, Answer, Ended, Kept };

// Runs before each pass with its kind and after it with Ended, however it ended, then Kept
// as many times as it kept drafts. Before a pass it may block while work that goes first
// (the speech model) runs, or throw to stop the completion; after one it must not throw.
using BetweenPasses = std::function<void(ModelPass)>;

}  // namespace vocarra
