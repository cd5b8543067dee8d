// The start and stop tones.
#include <cmath>
#include <numbers>

#include "core/constants.h"
#include "engine/beep.h"

namespace vocarra {

std::vector<float> beep_samples(double freq, double dur) {
    const auto n = static_cast<std::size_t>(SAMPLE_RATE * dur);
    std::vector<float> samples(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) * dur / static_cast<double>(n);
        samples[k] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * freq * t));
    }
    return samples;
}

void beep(AudioOutput* out, double freq, double dur) {
    if (!out) {
        return;
    }
    try {
        out->play(beep_samples(freq, dur), SAMPLE_RATE);
    } catch (...) {
        // A tone that cannot be played is left out.
    }
}

}  // namespace vocarra
