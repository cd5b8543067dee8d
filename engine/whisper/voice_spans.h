#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vocarra {

// A stretch of speech as whisper.cpp's voice-activity detection reports it: its start and
// end in centiseconds.
struct VoiceSpan {
    float start_cs = 0;
    float end_cs = 0;
};

// Samples [begin, end) of 16 kHz audio.
struct SampleRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const SampleRange&) const = default;
};

// The sample ranges of `spans` in audio of `n_samples`, in time order: each time rounded
// to the nearest sample and clamped to the audio; empty and reversed spans (and those
// with a time that is not a number) left out; overlapping or touching ones joined, so no
// sample is taken twice and no gap is put inside one stretch of audio.
std::vector<SampleRange> speech_ranges(std::span<const VoiceSpan> spans, std::size_t n_samples);

// The samples of `ranges` one after another, with `gap` silent samples between two.
std::vector<float> join_ranges(std::span<const float> audio, std::span<const SampleRange> ranges,
                               std::size_t gap);

}  // namespace vocarra
