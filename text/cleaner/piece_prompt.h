#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vocarra {

// A long dictation is cleaned piece by piece while it is spoken, as one conversation
// with the model: each earlier piece is a user turn and its cleaned text the answer, so
// capitalisation, sentence flow and names carry over, the model writes the new piece
// only, and the model's context already holds everything but the newest turn.

// The earlier pieces shown before a piece: all of them up to PIECE_TURNS_KEPT +
// PIECE_TURNS_STEP - 1; then the conversation starts again from the last PIECE_TURNS_KEPT,
// which the model evaluates once more, and grows again. The window moves in steps rather
// than by one piece, so the context the model holds is reused for most pieces.
inline constexpr std::size_t PIECE_TURNS_KEPT = 2;
inline constexpr std::size_t PIECE_TURNS_STEP = 12;

// The index of the first of `before` earlier pieces shown to the model.
std::size_t first_piece_shown(std::size_t before);

// The user message for a piece: the piece alone for a dictation's first piece (as a
// whole dictation is sent), else the piece after a line that says it continues.
std::string piece_user_message(std::string_view piece, bool continues);

// The piece of a user message made by piece_user_message.
std::string_view piece_of_user_message(std::string_view user);

// The most characters (code points) of cleaned text an answer is checked against for a
// repeat of the text before it.
inline constexpr std::size_t PIECE_CONTEXT_CHARS = 200;

// The end of `cleaned_before` that a piece's answer may repeat: all of it when it is
// short enough, otherwise its last PIECE_CONTEXT_CHARS characters, starting at the first
// sentence that begins inside them (or at a word when none does). Trimmed of white space.
std::string piece_context(std::string_view cleaned_before);

// The answer without a copy of the context at its start, which a model sometimes writes
// back despite being told not to (compared ignoring case and the white space at the
// seam).
std::string drop_repeated_context(std::string_view answer, std::string_view context);

}  // namespace vocarra
