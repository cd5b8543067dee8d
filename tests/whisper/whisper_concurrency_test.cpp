// Transcriptions from several threads at once (the chunk worker and finishing runs),
// for ThreadSanitizer.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/constants.h"
#include "engine/whisper/whisper_recogniser.h"

namespace vocarra {
namespace {

std::vector<float> noise(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> v(static_cast<std::size_t>(seconds * SAMPLE_RATE));
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

TEST(WhisperRecogniser, ConcurrentCallsEachFinishWithTheirOwnText) {
    for (int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        WhisperOptions o;
        o.threads = 1;
        o.warm_up = false;
        o.max_parallel = parallel;
        WhisperRecogniser r(VOCARRA_WHISPER_TEST_MODEL, std::nullopt, o);
        const auto a = noise(1.0, 1), b = noise(1.0, 2);
        const std::string alone = r.transcribe(a, "Vocarra");
        std::string together;
        std::thread other([&] { r.transcribe(b, "Vocarra"); });
        together = r.transcribe(a, "Vocarra");
        other.join();
        // Each call stands alone: the same audio gives the same text whatever ran beside it.
        EXPECT_EQ(together, alone);
    }
}

}  // namespace
}  // namespace vocarra
