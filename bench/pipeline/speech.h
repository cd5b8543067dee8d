#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vocarra::bench {

// A spoken passage of everyday dictation (about a minute), synthesised with espeak-ng
// into `dir` and read back as 16 kHz mono float samples. Throws std::runtime_error when
// espeak-ng is missing or fails.
std::vector<float> synthesise_passage(const std::filesystem::path& dir);

// `seconds` of microphone input: the passage repeated (a short pause between repeats),
// under a faint noise floor, ending in the short pause before a user taps stop.
std::vector<float> dictation_audio(const std::vector<float>& passage, double seconds);

// The passage's words as they fall in dictation_audio, for a generated speech model that
// hears none of them: the cleanup then gets English text as dense as real speech gives
// (about 2.8 words a second here) instead of the generated model's made-up words. A word
// belongs to the samples that hold its middle, placed by its characters' share of the
// passage's length. Each dictation's words are shifted along the passage by a few words
// more than the one before, so no dictation repeats the text of the one before (the
// cleanup model's context would hold it, which a new dictation never finds).
class SpokenWords {
  public:
    explicit SpokenWords(std::size_t passage_samples);
    // A new dictation starts at its first sample, with other words than the last one.
    void restart();
    // The words spoken in the next `samples` of the dictation, separated by spaces.
    std::string next(std::size_t samples);

  private:
    struct Word {
        std::string text;
        std::size_t middle = 0;  // in samples from the passage's start
    };
    std::vector<Word> words_;
    std::size_t cycle_ = 0;  // the passage and the pause after it
    std::size_t at_ = 0;     // samples given out since the dictation started
    std::size_t shift_ = 0;  // the word spoken first in this dictation
    std::mutex mutex_;
};

}  // namespace vocarra::bench
