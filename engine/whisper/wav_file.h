#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vocarra {

// The sample rates a WAV file may have: telephone speech up to studio recordings.
inline constexpr std::uint32_t WAV_MIN_RATE = 8000;
inline constexpr std::uint32_t WAV_MAX_RATE = 192000;

// Reads a WAV file (PCM 8/16/24/32-bit or 32/64-bit float, WAV_MIN_RATE to WAV_MAX_RATE,
// any channel count) as mono 32-bit float samples at SAMPLE_RATE: channels averaged, rate
// converted by linear interpolation after a simple low-pass when shrinking. Throws
// std::runtime_error saying what is wrong with the file.
std::vector<float> read_wav_16k_mono(const std::filesystem::path& file);

// Linear-interpolation rate conversion of mono samples (with a box low-pass when
// `to` < `from`).
std::vector<float> resample(const std::vector<float>& in, int from, int to);

}  // namespace vocarra
