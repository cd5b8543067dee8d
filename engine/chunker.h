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
// With cuts at pauses (best mode, where what is left at the stop is cleaned by the model
// after it), a chunk is also cut in the middle of the first pause once the buffer holds
// PAUSE_CUT_MIN samples of which some were speech: PAUSE_FRAMES frames in a row quieter
// than a tenth of the loudest frame of the recording so far (-20 dB), that frame above
// SPEECH_FLOOR. A silent or steady recording is cut as without them.
//
// Blocks are kept as they came and joined only when a cut is tried, so an ordinary
// block costs one copy of itself and one pass over its samples (the audio callback runs
// on a real-time thread).
class Chunker {
  public:
    static constexpr std::size_t CHUNK_SAMPLES = std::size_t{CHUNK_SECONDS} * SAMPLE_RATE;
    static constexpr std::size_t MIN_CUT = std::size_t{2} * SAMPLE_RATE;
    static constexpr auto MIN_TAIL = static_cast<std::size_t>(SAMPLE_RATE * MIN_SECONDS);
    // Pauses: frames of 16 ms; a pause is 160 ms (a breath or a phrase's end; the gaps
    // inside a phrase are shorter).
    static constexpr std::size_t FRAME = SAMPLE_RATE / 1000 * 16;
    static constexpr std::size_t PAUSE_FRAMES = 10;
    static constexpr std::size_t PAUSE_CUT_MIN = std::size_t{2} * SAMPLE_RATE;
    static constexpr float PAUSE_RATIO = 0.1f;
    static constexpr float SPEECH_FLOOR = 0.003f;  // RMS, about -50 dBFS
    static constexpr float HEARD_RATIO = 0.03f;    // -30 dB: a soft word, not the room

    explicit Chunker(bool cut_at_pauses = false) : cut_at_pauses_(cut_at_pauses) {}

    // Adds a block; the chunk cut from the front of the buffer when this block brings one.
    // `may_cut_at_pause` false: no pause cut now (the pause is still seen, and cut once it
    // turns true while the pause lasts).
    std::optional<std::vector<float>> add(std::span<const float> block,
                                          bool may_cut_at_pause = true);

    // Everything not yet cut, in order; the chunker is empty afterwards.
    std::vector<float> take_rest();
    // Whether the last take_rest()'s `samples` are worth transcribing: after a pause cut,
    // when they hold a frame of speech (within HEARD_RATIO of the loudest; a short word
    // counts, the rest of the pause alone does not, which whisper might hear words in);
    // else tail_worth_transcribing().
    bool rest_worth_transcribing(std::size_t samples) const {
        return rest_after_pause_ ? rest_spoken_ && samples > 0 : tail_worth_transcribing(samples);
    }

    // Samples gathered and not yet cut.
    std::size_t size() const { return total_; }

    static bool tail_worth_transcribing(std::size_t samples) { return samples >= MIN_TAIL; }

  private:
    std::vector<float> _join();
    // Reads `block`'s frames; the offset in the buffer where a pause cut falls, if one does.
    std::optional<std::size_t> _pause_cut(std::span<const float> block, bool may_cut);
    // Cuts the joined buffer at `cut`: the front is the chunk, the rest stays.
    std::vector<float> _cut(std::vector<float> flat, std::size_t cut);

    bool cut_at_pauses_ = false;
    std::vector<std::vector<float>> blocks_;
    std::size_t total_ = 0;
    // Pauses. Positions count samples from the recording's start.
    std::size_t seen_ = 0;          // samples read
    std::size_t buffer_start_ = 0;  // of the buffer's first sample
    double frame_sum_ = 0;          // of squares, of the frame being read
    std::size_t frame_fill_ = 0;    // its samples so far
    float loudest_ = 0;             // frame RMS, the recording's so far
    std::size_t speech_end_ = 0;    // the end of the last frame of speech
    std::size_t quiet_frames_ = 0;  // in a row, up to the last frame read
    std::size_t quiet_start_ = 0;   // where they begin
    std::size_t heard_end_ = 0;     // the end of the last frame within HEARD_RATIO
    bool after_pause_ = false;      // the last cut was at a pause
    bool rest_after_pause_ = false;
    bool rest_spoken_ = false;
};

}  // namespace vocarra
