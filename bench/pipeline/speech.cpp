/*
 * Turns one fixed text into a long test recording and into the words placed along it. The text is
 * synthesised once, tiled with pauses to the requested length, then covered with noise.
 * SpokenWords shares the text and the repeat pause, so its positions line up with the audio only
 * when it gets the sample count of the passage that was tiled. It keeps a running position: next()
 * has to follow the audio in order, with restart() between dictations.
 */
#include "bench/pipeline/speech.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/pipeline/run_program.h"
#include "core/constants.h"
#include "engine/whisper/wav_file.h"

namespace vocarra::bench {

namespace {

constexpr const char* PASSAGE =
    "So I was thinking that we could meet up on Friday after work to go over the budget "
    "numbers for the new project. Sarah said she can join us for the first hour, but she has "
    "to leave early to pick up her kids. Can you send me the latest version of the "
    "spreadsheet before then? I want to check the travel costs and the hardware order, "
    "because last time the totals did not match. Also, remind me to call the printer about "
    "the brochures. They promised them for Tuesday and we still have nothing. If they can't "
    "deliver by next week, let's just order them from the other shop on Main Street. "
    "Anyway, let me know what time works for you, and thanks again for helping out with "
    "all of this.";

constexpr double REPEAT_PAUSE_SECONDS = 0.6;
constexpr double END_PAUSE_SECONDS = 0.4;
constexpr float NOISE_RMS = 0.0005f;  // about -66 dBFS: a quiet room on a laptop microphone

}  // namespace

std::vector<float> synthesise_passage(const std::filesystem::path& dir) {
    const std::filesystem::path wav = dir / "passage.wav";
    if (!run_program({"espeak-ng", "-v", "en-us", "-s", "165", "-w", wav.string(), PASSAGE})) {
        throw std::runtime_error("espeak-ng failed (is it installed?)");
    }
    std::vector<float> samples = read_wav_16k_mono(wav);
    // Under ten seconds counts as failure even after a clean exit, since tiling a near-empty
    // passage would give mostly pauses.
    if (samples.size() < static_cast<std::size_t>(10 * SAMPLE_RATE)) {
        throw std::runtime_error("espeak-ng gave too little speech");
    }
    return samples;
}

std::vector<float> dictation_audio(const std::vector<float>& passage, double seconds) {
    const auto total = static_cast<std::size_t>(seconds * SAMPLE_RATE);
    const auto end_pause = static_cast<std::size_t>(END_PAUSE_SECONDS * SAMPLE_RATE);
    const auto gap = static_cast<std::size_t>(REPEAT_PAUSE_SECONDS * SAMPLE_RATE);
    // For 60 s this leaves 59.6 s for repeats and their pauses; at 0.4 s or less it is 0 and only
    // noise remains.
    const std::size_t speech = total > end_pause ? total - end_pause : 0;

    std::vector<float> out;
    out.reserve(total);
    while (out.size() < speech) {
        const std::size_t n = std::min(passage.size(), speech - out.size());
        out.insert(out.end(), passage.begin(), passage.begin() + static_cast<std::ptrdiff_t>(n));
        out.resize(std::min(speech, out.size() + gap), 0.0f);
    }
    out.resize(total, 0.0f);

    // The fixed seed repeats the same noise on each call, which keeps runs comparable.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, NOISE_RMS);
    for (float& s : out) {
        s += noise(rng);
    }
    return out;
}

SpokenWords::SpokenWords(std::size_t passage_samples)
    : cycle_(passage_samples + static_cast<std::size_t>(REPEAT_PAUSE_SECONDS * SAMPLE_RATE)) {
    const std::string text = PASSAGE;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', i);
        if (start == std::string::npos) {
            break;
        }
        // The last word has no space after it, so find() returns npos and min() clamps it to the
        // text's end.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        // Characters 100 to 110 of a 500-character text have their middle at 0.21 of the passage's
        // samples.
        const double middle = (static_cast<double>(start) + static_cast<double>(end)) / 2.0 /
                              static_cast<double>(text.size());
        words_.push_back({text.substr(start, end - start),
                          static_cast<std::size_t>(middle * static_cast<double>(passage_samples))});
        i = end;
    }
}

void SpokenWords::restart() {
    constexpr std::size_t SHIFT = 11;
    std::lock_guard guard(mutex_);
    at_ = 0;
    shift_ = (shift_ + SHIFT) % words_.size();
}

std::string SpokenWords::next(std::size_t samples) {
    std::lock_guard guard(mutex_);
    const std::size_t from = at_;
    const std::size_t to = at_ + samples;
    at_ = to;
    std::string out;
    // Starts at the repeat holding `from`: with a cycle of 1000, samples 2300 to 3100 visit the
    // repeats at 2000 and 3000.
    for (std::size_t cycle = from / cycle_ * cycle_; cycle < to; cycle += cycle_) {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const std::size_t at = cycle + words_[i].middle;
            // The half-open range gives a word on a chunk boundary to the later chunk alone.
            if (at >= from && at < to) {
                // Timing comes from word i and text from the shifted index, so a shift changes the
                // words but not their spacing.
                out += (out.empty() ? "" : " ") + words_[(i + shift_) % words_.size()].text;
            }
        }
    }
    return out;
}

}  // namespace vocarra::bench
