#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace vocarra::bench {

// A spoken passage of everyday dictation (about a minute), synthesised with espeak-ng
// into `dir` and read back as 16 kHz mono float samples. Throws std::runtime_error when
// espeak-ng is missing or fails.
std::vector<float> synthesise_passage(const std::filesystem::path& dir);

// `seconds` of microphone input: the passage repeated (a short pause between repeats),
// under a faint noise floor, ending in the short pause before a user taps stop.
std::vector<float> dictation_audio(const std::vector<float>& passage, double seconds);

}  // namespace vocarra::bench
