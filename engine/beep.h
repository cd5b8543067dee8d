#pragma once

#include <vector>

#include "engine/audio.h"

namespace vocarra {

// The tone of a beep: 0.2 amplitude sine of `freq` Hz for `dur` seconds at SAMPLE_RATE.
std::vector<float> beep_samples(double freq = 880, double dur = 0.1);
// Plays the tone without waiting for it; every failure is ignored. Any thread.
void beep(AudioOutput* out, double freq = 880, double dur = 0.1);

}  // namespace vocarra
