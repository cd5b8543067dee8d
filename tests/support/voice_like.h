#pragma once

// Speech-like audio for the tests and benchmarks that need a speech model to work without
// real speech: noise under a 4 Hz syllable envelope, loud enough for the silence gate.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "core/constants.h"

namespace vocarra::test {

inline std::vector<float> voice_like(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.1f);
    std::vector<float> v(static_cast<std::size_t>(seconds * SAMPLE_RATE));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        v[i] = d(rng) * static_cast<float>(0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t));
    }
    return v;
}

}  // namespace vocarra::test
