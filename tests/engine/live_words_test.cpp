// The words shown while the user speaks: posted after each chunk, quick-cleaned over the
// whole text so far, and never once the recording is stopped or cancelled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/live_words.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/gate.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Silence: the first chunk is cut at 96800 of 128000 samples, each later one after
// 96800 more.
const std::vector<float> FIRST_CHUNK(128000, 0.0f);
const std::vector<float> NEXT_CHUNK(96800, 0.0f);

// Takes messages (filing them in the rig's lists) until `n` words messages in all have
// come; false when they have not within WAIT_LIMIT.
[[nodiscard]] bool wait_for_words(Rig& rig, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (rig.words.size() < n) {
        const auto now = std::chrono::steady_clock::now();
        std::optional<UiMessage> m = now < end ? rig.ui.take_for(end - now) : std::nullopt;
        if (!m) {
            std::fprintf(stderr, "%zu of %zu words messages came within the limit\n",
                         rig.words.size(), n);
            return false;
        }
        std::vector<UiMessage> one;
        one.push_back(std::move(*m));
        rig.file(std::move(one));
    }
    return true;
}

bool log_holds(Rig& rig, const std::string& text) {
    for (const std::string& line : rig.log_lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(LiveWords, EachChunkPostsTheWholeTextSoFarQuickCleanedInEitherMode) {
    for (const char* mode : {"fast", "best"}) {
        SCOPED_TRACE(mode);
        std::atomic<int> call{0};  // before the rig: its worker calls the answer below
        Rig rig(Json{{"cleanup_mode", mode},
                     {"replacements", Json::array({Json::array({"teh", "the"})})}});
        rig.loader->recogniser->answer = [&](std::span<const float> a) -> std::string {
            if (a.size() < 90000) {
                return "done";
            }
            switch (call++) {
                case 0:
                    return "um so teh report";
                case 1:
                    return "";  // heard nothing: nothing new to show
                default:
                    return "is ready i think";
            }
        };
        rig.cleaner->ready = true;
        rig.load();
        rig.engine->toggle();

        ASSERT_TRUE(rig.mic->feed(FIRST_CHUNK, 800));
        ASSERT_TRUE(wait_for_words(rig, 1));
        // The corrections and the quick cleanup, as fastest mode would type it.
        EXPECT_EQ(rig.words.back(), "So the report.");
        ASSERT_TRUE(rig.mic->feed(NEXT_CHUNK, 800));
        ASSERT_TRUE(rig.mic->feed(NEXT_CHUNK, 800));
        ASSERT_TRUE(wait_for_words(rig, 2));
        // Cleaned as one text: no full stop at the cut, "i" after it made "I".
        EXPECT_EQ(rig.words.back(), "So the report is ready I think.");
        // Until the stop's "Heard" line the log holds none of the words.
        EXPECT_FALSE(log_holds(rig, "report")) << "the words shown are not logged";

        rig.tap_after(1.0);
        ASSERT_TRUE(rig.idle());
        rig.states();
        EXPECT_EQ(rig.words.size(), 2u) << "one message for each chunk that heard words";
        ASSERT_EQ(rig.records.size(), 1u);
        EXPECT_EQ(rig.records[0].raw, "um so the report is ready i think done");
    }
}

// A chunk being transcribed when the user stops or cancels: its text is kept for the
// dictation, but no words are shown for it any more, and the next recording's first words
// are its own alone.
TEST(LiveWords, NoWordsAfterAStopOrACancelAndTheNextRecordingStartsEmpty) {
    enum class End { Stop, Cancel };
    for (const End end : {End::Stop, End::Cancel}) {
        SCOPED_TRACE(end == End::Stop ? "stop" : "cancel");
        Rig rig(Json{{"cleanup_mode", "fast"}});
        auto gate = std::make_shared<Gate>();
        // The first recording is silence, the second a steady sound.
        rig.loader->recogniser->answer = [gate](std::span<const float> a) -> std::string {
            if (a.size() < 90000) {
                return "";
            }
            if (a.front() == 0.0f) {
                gate->hold();
                return "first recording";
            }
            return "second recording";
        };
        rig.load();
        rig.engine->toggle();
        ASSERT_TRUE(rig.mic->feed(FIRST_CHUNK, 800));
        ASSERT_TRUE(gate->wait_for_waiters(1));
        if (end == End::Stop) {
            rig.tap_after(1.0);
        } else {
            rig.engine->cancel();
        }
        gate->open();
        if (end == End::Stop) {
            ASSERT_TRUE(rig.idle());
            rig.states();
            ASSERT_EQ(rig.records.size(), 1u);
            EXPECT_EQ(rig.records[0].raw, "first recording") << "the text is kept";
        }

        rig.tap_after(1.0);  // the next recording
        ASSERT_TRUE(rig.engine->recording());
        ASSERT_TRUE(rig.mic->feed(std::vector<float>(FIRST_CHUNK.size(), 0.1f), 800));
        ASSERT_TRUE(wait_for_words(rig, 1));
        EXPECT_THAT(rig.words, ElementsAre("Second recording."));
        rig.engine->cancel();
    }
}

TEST(LiveWords, TheWordsAreTheJoinedTextsWithTheRulesAndTheQuickCleanup) {
    Settings settings;
    Json record = DEFAULT_SETTINGS();
    record["replacements"] = Json::array({Json::array({"vocara", "Vocarra"})});
    settings.replace(record);
    struct Case {
        std::vector<std::string> texts;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"hello"}, "Hello."},
        // A correction and a repeated word across a cut, as on the whole text.
        {{"open voc", "ara and and", "and say hi"}, "Open voc ara and say hi."},
        {{"open vocara", "now"}, "Open Vocarra now."},
        {{"write to mira at example dot com"}, "Write to mira@example.com."},
    };
    for (const Case& c : cases) {
        Recording rec;
        rec.texts = c.texts;
        EXPECT_EQ(live_words(settings, rec), c.shown);
    }
}

}  // namespace
}  // namespace vocarra::test
