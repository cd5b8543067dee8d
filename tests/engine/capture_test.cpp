// Cutting the recording into chunks at quiet spots, and the chunk worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "tests/support/engine_fakes.h"
#include "tests/support/limited_wait.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(FindQuietCut, Table) {
    struct Case {
        const char* name;
        std::vector<float> audio;
        std::size_t expected;
    };
    // Loud everywhere except one quiet window starting at `at`.
    const auto loud_with_quiet = [](std::size_t n, std::size_t at) {
        std::vector<float> a(n, 0.5f);
        std::fill(a.begin() + static_cast<std::ptrdiff_t>(at),
                  a.begin() + static_cast<std::ptrdiff_t>(at + 1600), 0.0f);
        return a;
    };
    auto two_quiet = loud_with_quiet(128000, 100000);
    std::fill(two_quiet.begin() + 120000, two_quiet.begin() + 121600, 0.0f);
    auto half_nan = std::vector<float>(128000, 0.5f);
    std::fill(half_nan.begin(), half_nan.begin() + 110000, NaN);
    auto one_nan = loud_with_quiet(128000, 100000);
    one_nan[100005] = NaN;  // that window's energy is not a number; the loud ones remain

    const std::vector<Case> cases = {
        {"silence: the earliest window wins", std::vector<float>(128000, 0.0f), 128000 - 31200},
        {"all energies not a number", std::vector<float>(128000, NaN), 128000},
        {"empty", {}, 0},
        {"1600 samples: no window fits", std::vector<float>(1600, 0.0f), 1600},
        {"1000 samples", std::vector<float>(1000, 0.0f), 1000},
        {"1601 samples: one window", std::vector<float>(1601, 0.3f), 800},
        {"2400 samples: one window", std::vector<float>(2400, 0.3f), 800},
        {"2401 samples: two windows, equal", std::vector<float>(2401, 0.3f), 800},
        {"2400 samples, not a number", std::vector<float>(2400, NaN), 2400},
        {"a quiet window", loud_with_quiet(128000, 100000), 100800},
        {"two equally quiet windows: the first", two_quiet, 100800},
        {"a quiet window outside the last 2 s is not seen", loud_with_quiet(128000, 50000),
         128000 - 31200},
        {"not-a-number windows are skipped", half_nan, 111200},
        {"a quiet window made not-a-number: its half-quiet neighbour wins", one_nan, 101600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_quiet_cut(c.audio), c.expected) << c.name;
    }
}

TEST(FindQuietCut, CutsAlwaysFallInTheSearchedRange) {
    std::vector<float> audio(130000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.001) *
                                      std::sin(static_cast<double>(i) * 0.37));
    }
    const std::size_t cut = find_quiet_cut(audio);
    EXPECT_GE(cut, audio.size() - 31200);
    EXPECT_LE(cut, audio.size() - 1600);
    EXPECT_EQ((cut - (audio.size() - 32000)) % 800, 0u);
}

// Records what each transcription got.
struct Heard {
    std::size_t length;
    float first;
    float last;
};

TEST(Capture, ChunksAreCutAt128000SamplesAndTheRestCarriesOn) {
    Rig rig;
    std::vector<Heard> heard;
    std::mutex heard_mutex;
    rig.loader->recogniser->answer = [&](std::span<const float> a) {
        std::lock_guard guard(heard_mutex);
        heard.push_back({a.size(), a.front(), a.back()});
        return "w" + std::to_string(heard.size());
    };
    rig.load();
    rig.engine->toggle();

    // 127999 samples: no cut yet. The 128000th (in the next block) triggers the cut of a
    // silent buffer at 96800.
    LimitedThread audio([&] {
        EXPECT_TRUE(rig.mic->feed(std::vector<float>(127999, 0.0f), 1000));
        EXPECT_TRUE(rig.mic->feed({0.0f}));
        // 31200 carried over + 96800 more: another cut at 96800, then 3200 more.
        EXPECT_TRUE(rig.mic->feed(std::vector<float>(100000, 0.0f), 800));
        // A tail of 9000 samples.
        EXPECT_TRUE(rig.mic->feed(std::vector<float>(9000, 0.0f), 1000));
    });
    audio.join("feeding the recording");
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());

    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].length, 96800u);
    EXPECT_EQ(heard[1].length, 96800u);
    EXPECT_EQ(heard[2].length, 31200u + 3200u + 9000u);
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "w1 w2 w3");
}

TEST(Capture, NotANumberBufferBecomesOneChunkAndAnEmptyTail) {
    Rig rig;
    rig.loader->recogniser->answer = [](std::span<const float>) { return "chunk"; };
    rig.load();
    rig.engine->toggle();
    EXPECT_TRUE(rig.mic->feed(std::vector<float>(128000, NaN), 4000));
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.loader->recogniser->lengths, ElementsAre(128000u));
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "chunk");
}

TEST(Capture, BlocksAfterTheStopAreDropped) {
    Rig rig;
    rig.load();
    rig.engine->toggle();
    rig.tap_after(1.0);
    EXPECT_FALSE(rig.mic->feed(std::vector<float>(10000, 0.1f)));
    ASSERT_TRUE(rig.idle());
    EXPECT_EQ(rig.loader->recogniser->calls(), 0u);
}

TEST(Capture, TailLengths) {
    // A tail of 8000 samples is transcribed; 7999 and an empty one (a stop before the
    // first block) are not.
    for (const std::size_t n : {0u, 7999u, 8000u}) {
        SCOPED_TRACE(n);
        Rig rig;
        rig.loader->recogniser->answer = [](std::span<const float>) { return "hello"; };
        rig.load();
        rig.engine->toggle();
        rig.states();
        if (n > 0) {
            rig.mic->feed(std::vector<float>(n, 0.1f), 512);
        }
        rig.tap_after(1.0);
        ASSERT_TRUE(rig.idle());
        const auto states = rig.states();
        if (n >= 8000) {
            EXPECT_THAT(rig.loader->recogniser->lengths, ElementsAre(n));
            EXPECT_EQ(states.back(), "Done in 0.0s - tap CTRL+ALT to talk again");
            EXPECT_EQ(rig.typist->count(), 1u);
        } else {
            EXPECT_EQ(rig.loader->recogniser->calls(), 0u);
            EXPECT_THAT(states,
                        ElementsAre("Transcribing...", "Didn't catch anything - try again"));
            EXPECT_EQ(rig.log_lines().back(), "Nothing heard");
            EXPECT_EQ(rig.typist->count(), 0u);
            EXPECT_TRUE(rig.records.empty());
        }
    }
}

TEST(ChunkWorker, TextsInCutOrderWithEmptyAndFailedChunksLeftOut) {
    Rig rig;
    std::atomic<int> call{0};
    rig.loader->recogniser->answer = [&](std::span<const float>) -> std::string {
        switch (call++) {
            case 0:
                return "one";
            case 1:
                return "";
            case 2:
                throw std::runtime_error("decoder broke");
            case 3:
                return "four";
            default:
                return "tail";
        }
    };
    rig.load();
    rig.engine->toggle();
    // Four chunks (silence cuts 96800 off each 128000) and a tail of 31200.
    rig.mic->feed(std::vector<float>(128000 + 3 * 96800, 0.0f), 800);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one four tail");
    const auto lines = rig.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Chunk transcribe error: decoder broke"),
              lines.end());
}

TEST(ChunkWorker, FinishingWaitsForEveryEarlierChunk) {
    Rig rig;
    auto gate = std::make_shared<Gate>();
    rig.loader->recogniser->answer = [gate](std::span<const float> a) -> std::string {
        if (a.size() == 96800) {
            gate->hold();
            return "slow chunk";
        }
        return "tail";
    };
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(std::vector<float>(128000 + 10000, 0.0f), 2000);
    ASSERT_TRUE(gate->wait_for_waiters(1));
    EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done"));
    rig.tap_after(1.0);
    // The run has posted "Transcribing..." and waits for the worker.
    EXPECT_THAT(rig.next_states(), ElementsAre("Transcribing..."));
    EXPECT_EQ(rig.typist->count(), 0u);
    gate->open();
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "slow chunk tail");
}

TEST(ChunkWorker, AnOverlappingRecordingKeepsItsOwnTexts) {
    // Recording A's chunk is still being transcribed when A stops, B starts, B makes
    // chunks of its own and stops. Each run gets exactly its own texts.
    Rig rig;
    auto gate = std::make_shared<Gate>();
    std::atomic<int> a_chunks{0};
    std::atomic<int> b_chunks{0};
    rig.loader->recogniser->answer = [&, gate](std::span<const float> audio) -> std::string {
        const bool is_a = audio.front() < 0.2f;
        if (audio.size() < 96800) {
            return is_a ? "a-tail" : "b-tail";
        }
        if (is_a) {
            const int n = ++a_chunks;
            if (n == 1) {
                gate->hold();
            }
            return "a" + std::to_string(n);
        }
        return "b" + std::to_string(++b_chunks);
    };
    rig.load();

    rig.engine->toggle();  // A
    rig.mic->feed(std::vector<float>(128000 + 96800 + 20000, 0.1f), 800);
    ASSERT_TRUE(gate->wait_for_waiters(1));
    rig.tap_after(1.0);  // stop A: its run waits for the worker
    rig.tap_after(0.8);  // start B at once
    EXPECT_TRUE(rig.engine->recording());
    rig.mic->feed(std::vector<float>(128000 + 96800 + 20000, 0.3f), 800);
    rig.tap_after(1.0);  // stop B
    gate->open();
    ASSERT_TRUE(rig.idle());

    rig.states();
    // Each run pasted and recorded its own text, once, in the order of the stops.
    ASSERT_EQ(rig.records.size(), 2u);
    EXPECT_EQ(rig.records[0].raw, "a1 a2 a-tail");
    EXPECT_EQ(rig.records[1].raw, "b1 b2 b-tail");
    EXPECT_THAT(rig.typist->typed, ElementsAre("<a1 a2 a-tail>", "<b1 b2 b-tail>"));
}

TEST(Capture, TheMicLevelFollowsTheLatestBlockAndTellsZerosFromSound) {
    Rig rig;
    rig.load();
    EXPECT_EQ(rig.engine->mic_level().level, 0.0f);
    rig.engine->toggle();
    ASSERT_TRUE(rig.mic->feed(std::vector<float>(32000, 0.0f), 1000));
    MicLevel m = rig.engine->mic_level();
    EXPECT_EQ(m.level, 0.0f);
    EXPECT_DOUBLE_EQ(m.seconds, 2.0);
    EXPECT_FALSE(m.any_sound) << "only zeros came in";
    std::vector<float> speech(1000, 0.1f);
    speech[500] = -0.5f;
    ASSERT_TRUE(rig.mic->feed(speech, 1000));
    m = rig.engine->mic_level();
    EXPECT_EQ(m.level, 0.5f);
    EXPECT_TRUE(m.any_sound);
    ASSERT_TRUE(rig.mic->feed(std::vector<float>(1000, 0.0f), 1000));
    EXPECT_EQ(rig.engine->mic_level().level, 0.0f) << "a pause rests the level";
    EXPECT_TRUE(rig.engine->mic_level().any_sound);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    EXPECT_EQ(rig.engine->mic_level().level, 0.0f) << "no recording, no level";
    rig.advance(1.0);
    rig.engine->toggle();  // a new recording starts from nothing
    EXPECT_FALSE(rig.engine->mic_level().any_sound);
    EXPECT_EQ(rig.engine->mic_level().seconds, 0.0);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
}

TEST(Capture, TheSettingsMeterHasItsOwnStreamUntilARecordingStarts) {
    Rig rig;
    rig.load();
    rig.engine->start_monitor(3);
    EXPECT_EQ(rig.mic->devices, (std::vector<std::optional<int>>{3}));
    ASSERT_TRUE(rig.mic->feed(std::vector<float>(1000, 0.25f), 1000));
    EXPECT_EQ(rig.engine->monitor_level(), 0.25f);
    EXPECT_EQ(rig.engine->mic_level().seconds, 0.0) << "the meter records nothing";

    rig.engine->toggle();  // the recording takes the microphone
    EXPECT_EQ(rig.mic->closes, 1);
    EXPECT_EQ(rig.engine->monitor_level(), 0.0f);
    rig.engine->start_monitor(3);  // refused while recording
    EXPECT_EQ(rig.mic->opens, 2);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());

    rig.mic->open_error = "Invalid device";
    EXPECT_THROW(rig.engine->start_monitor(7), std::runtime_error);
    rig.mic->open_error.reset();
    rig.engine->start_monitor(std::nullopt);
    rig.engine->stop_monitor();
    EXPECT_FALSE(rig.mic->running);
}

}  // namespace
}  // namespace vocarra::test
