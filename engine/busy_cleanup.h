#pragma once

#include <cstdint>

#include "engine/piece_cleaner.h"

namespace vocarra {

// On a busy machine the language model runs several times slower than on a quiet one, so
// best mode waits at most about this long after the stop for it; what it has not cleaned
// by then gets the quick cleanup. (A quiet machine waits for the model: it is slow only
// when it is.)
inline constexpr double BUSY_CLEANUP_WAIT_SECONDS = 3.0;
// The model is still waited for when, by its pace so far, it needs at most this much
// longer for what is left: the quick cleanup would save the user next to nothing.
inline constexpr double BUSY_CLEANUP_GRACE_SECONDS = 1.5;
// Past this, a busy machine gets the quick cleanup whatever the estimate says.
inline constexpr double BUSY_CLEANUP_MAX_SECONDS = 3 * BUSY_CLEANUP_WAIT_SECONDS;

// Bytes of English text a token of the model's vocabulary holds, about.
inline constexpr double BYTES_PER_TOKEN = 4.0;
// Answer tokens of the piece being cleaned before its pace counts.
inline constexpr std::uint64_t PACE_TOKENS = 3;

// The model's pace on the piece being cleaned, in bytes of text a second: its answer's
// tokens written over the time its passes took (the answer has about as many tokens as
// the piece, BYTES_PER_TOKEN each); 0 before PACE_TOKENS of them.
double piece_pace(const PieceCleaner::Progress& progress);

// The model's estimated seconds still needed for the pieces left: by its pace on the piece
// being cleaned, else over the pieces this dictation finished, else `known_rate` (bytes a
// second of an earlier dictation; 0 when none); a negative number when there is none.
double cleanup_seconds_left(const PieceCleaner::Progress& progress, double known_rate);

// Whether best mode stops waiting for the model `since_stop` seconds after the stop.
bool give_up_on_model(double since_stop, bool busy, const PieceCleaner::Progress& progress,
                      double known_rate);

}  // namespace vocarra
