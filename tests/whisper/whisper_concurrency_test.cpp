// Transcriptions from several threads at once (the chunk worker and finishing runs),
// for ThreadSanitizer.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/constants.h"
#include "engine/whisper/whisper_recogniser.h"
#include "tests/support/limited_wait.h"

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
    // The test model gives much the same words for any sound, but the vocabulary hint
    // changes them: two calls with different hints have different texts, so text from one
    // call leaking into the other (a shared state, a swapped prompt) shows.
    const std::string hint_a = "Vocarra", hint_b = "Ana, bob@x.com, Zyxwv Quarterly";
    const auto a = noise(1.0, 1), b = noise(1.0, 2);
    for (int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        WhisperOptions o;
        o.threads = 1;
        o.warm_up = false;
        o.max_parallel = parallel;
        WhisperRecogniser r(VOCARRA_WHISPER_TEST_MODEL, std::nullopt, o);
        const std::string alone_a = r.transcribe(a, hint_a);
        const std::string alone_b = r.transcribe(b, hint_b);
        ASSERT_NE(alone_a, alone_b) << "the hints must make the two calls' texts differ";
        std::string together_a, together_b;
        test::LimitedThread other([&] { together_b = r.transcribe(b, hint_b); });
        together_a = r.transcribe(a, hint_a);
        other.join("the other transcription");
        // Each call stands alone: the same audio and hint give the same text whatever ran
        // beside it.
        EXPECT_EQ(together_a, alone_a);
        EXPECT_EQ(together_b, alone_b);
    }
}

}  // namespace
}  // namespace vocarra
