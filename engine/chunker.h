#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/constants.h"

namespace vocarra {

// The sample index at which to cut `audio`: the middle of the quietest window of the
// last `search_seconds`, or the end when no window fits or every energy is not a number.
std::size_t find_quiet_cut(std::span<const float> audio, double search_seconds = 2.0,
                           double win = 0.1);

// Cuts a recording into chunks while it goes on. Blocks gather until CHUNK_SAMPLES are
// in; then the buffer is cut at its quietest spot (find_quiet_cut) and the front is a
// chunk. A cut at or before MIN_CUT is not taken: the buffer keeps growing and the next
// block tries again. What is left at the end is the tail, worth transcribing when it
// holds at least MIN_TAIL samples.
//
// Blocks are kept as they came and joined only when a cut is tried, so an ordinary
// block costs one copy of itself (the audio callback runs on a real-time thread).
class Chunker {
  public:
    static constexpr std::size_t CHUNK_SAMPLES = std::size_t{CHUNK_SECONDS} * SAMPLE_RATE;
    static constexpr std::size_t MIN_CUT = std::size_t{2} * SAMPLE_RATE;
    static constexpr auto MIN_TAIL = static_cast<std::size_t>(SAMPLE_RATE * MIN_SECONDS);

    // Adds a block; the chunk cut from the front of the buffer when this block brings one.
    std::optional<std::vector<float>> add(std::span<const float> block);

    // Everything not yet cut, in order; the chunker is empty afterwards.
    std::vector<float> take_rest();

    // Samples gathered and not yet cut.
    std::size_t size() const { return total_; }

    static bool tail_worth_transcribing(std::size_t samples) { return samples >= MIN_TAIL; }

  private:
    std::vector<float> _join();

    std::vector<std::vector<float>> blocks_;
    std::size_t total_ = 0;
};

}  // namespace vocarra
