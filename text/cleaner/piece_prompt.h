#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vocarra {

// A long dictation is cleaned piece by piece while it is spoken. Each piece is shown to
// the model with the end of the cleaned text before it, so capitalisation, sentence flow
// and names carry over, and the model is told to write the new piece only.

// The most characters (code points) of cleaned text shown before a piece.
inline constexpr std::size_t PIECE_CONTEXT_CHARS = 200;

// The end of `cleaned_before` shown to the model: all of it when it is short enough,
// otherwise its last PIECE_CONTEXT_CHARS characters, starting at the first sentence that
// begins inside them (or at a word when none does). Trimmed of white space.
std::string piece_context(std::string_view cleaned_before);

// The user message for a piece after `context` (an empty context gives the piece alone,
// as a whole dictation is sent).
std::string piece_user_message(std::string_view context, std::string_view piece);

// The piece of a user message made by piece_user_message (the whole message when it
// holds no context).
std::string_view piece_of_user_message(std::string_view user);

// The answer without a copy of the context at its start, which a model sometimes writes
// back despite being told not to (compared ignoring case and the white space at the
// seam).
std::string drop_repeated_context(std::string_view answer, std::string_view context);

}  // namespace vocarra
