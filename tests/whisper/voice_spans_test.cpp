#include "engine/whisper/voice_spans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vocarra {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A centisecond is 160 samples at 16 kHz.
TEST(SpeechRanges, TurnsCentisecondSpansIntoSampleRangesWithinTheAudio) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float NAN_ = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<VoiceSpan> spans;
        std::size_t n_samples;
        std::vector<SampleRange> expected;
    };
    const Case cases[] = {
        {"no spans", {}, 16000, {}},
        {"one span", {{10, 50}}, 16000, {{1600, 8000}}},
        // 0.29f s * 16000 is 4639.9998: times round to the nearest sample, not down.
        {"times between samples round", {{29, 57}}, 16000, {{4640, 9120}}},
        {"a start before the audio", {{-5, 20}}, 16000, {{0, 3200}}},
        {"an end past the audio", {{90, 120}}, 16000, {{14400, 16000}}},
        {"an end past audio of odd length", {{0, 101}}, 16005, {{0, 16005}}},
        {"a span wholly past the end", {{110, 130}}, 16000, {}},
        {"a span wholly before the start", {{-30, -10}}, 16000, {}},
        {"a reversed span", {{50, 10}}, 16000, {}},
        {"an empty span", {{30, 30}}, 16000, {}},
        {"no audio", {{0, 100}}, 0, {}},
        {"a gap is kept", {{10, 20}, {30, 40}}, 16000, {{1600, 3200}, {4800, 6400}}},
        {"touching spans are one", {{10, 20}, {20, 40}}, 16000, {{1600, 6400}}},
        {"overlapping spans are one", {{10, 30}, {20, 40}}, 16000, {{1600, 6400}}},
        {"a span inside another", {{10, 60}, {20, 30}}, 16000, {{1600, 9600}}},
        {"out of order", {{50, 60}, {10, 20}}, 16000, {{1600, 3200}, {8000, 9600}}},
        {"overlapping once clamped", {{-20, 10}, {-10, 5}}, 16000, {{0, 1600}}},
        {"an endless span", {{10, INF}}, 16000, {{1600, 16000}}},
        {"a time that is not a number", {{NAN_, 20}, {30, NAN_}, {40, 50}}, 16000, {{6400, 8000}}},
        {"a reversed span among good ones",
         {{10, 20}, {70, 40}, {60, 80}},
         16000,
         {{1600, 3200}, {9600, 12800}}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(speech_ranges(c.spans, c.n_samples), ElementsAreArray(c.expected)) << c.what;
    }
}

TEST(JoinRanges, PutsTheRangesTogetherWithAGapBetweenTwo) {
    const std::vector<float> audio = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_THAT(join_ranges(audio, std::vector<SampleRange>{{0, 2}, {5, 7}}, 3),
                ElementsAre(1, 2, 0, 0, 0, 6, 7));
    EXPECT_THAT(join_ranges(audio, std::vector<SampleRange>{{2, 8}}, 3),
                ElementsAre(3, 4, 5, 6, 7, 8));
    EXPECT_TRUE(join_ranges(audio, {}, 3).empty());
    // A range past the audio keeps to it; one wholly past it adds nothing, not even a gap.
    EXPECT_THAT(join_ranges(audio, std::vector<SampleRange>{{6, 20}, {30, 40}}, 3),
                ElementsAre(7, 8));
}

}  // namespace
}  // namespace vocarra
