#include "engine/whisper/voice_spans.h"

#include <algorithm>
#include <cmath>

#include "core/constants.h"

namespace vocarra {

namespace {

constexpr double SAMPLES_PER_CS = SAMPLE_RATE / 100.0;

std::size_t to_sample(float cs, std::size_t n_samples) {
    const double at =
        std::clamp(static_cast<double>(cs) * SAMPLES_PER_CS, 0.0, static_cast<double>(n_samples));
    return std::min(n_samples, static_cast<std::size_t>(std::llround(at)));
}

}  // namespace

std::vector<SampleRange> speech_ranges(std::span<const VoiceSpan> spans, std::size_t n_samples) {
    std::vector<SampleRange> ranges;
    for (const auto& s : spans) {
        if (std::isnan(s.start_cs) || std::isnan(s.end_cs)) {
            continue;
        }
        const SampleRange r{to_sample(s.start_cs, n_samples), to_sample(s.end_cs, n_samples)};
        if (r.begin < r.end) {
            ranges.push_back(r);
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const SampleRange& a, const SampleRange& b) { return a.begin < b.begin; });
    std::vector<SampleRange> joined;
    for (const auto& r : ranges) {
        if (!joined.empty() && r.begin <= joined.back().end) {
            joined.back().end = std::max(joined.back().end, r.end);
        } else {
            joined.push_back(r);
        }
    }
    return joined;
}

std::vector<float> join_ranges(std::span<const float> audio, std::span<const SampleRange> ranges,
                               std::size_t gap) {
    std::vector<float> out;
    for (const auto& r : ranges) {
        const std::size_t end = std::min(r.end, audio.size());
        if (r.begin >= end) {
            continue;
        }
        if (!out.empty()) {
            out.insert(out.end(), gap, 0.0f);
        }
        out.insert(out.end(), audio.begin() + static_cast<std::ptrdiff_t>(r.begin),
                   audio.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

}  // namespace vocarra
