// Best mode cleans the chunks' texts while the user speaks: in order, each after the
// cleaned text before it, and only the tail after the stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/piece_cleaner.h"
#include "tests/support/engine_fakes.h"
#include "text/text.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using Piece = std::pair<std::string, std::string>;  // the piece, the cleaned text before it

// Two chunks (silence is cut at 96800 of each 128000) and a tail of 31200 samples.
constexpr std::size_t TWO_CHUNKS_AND_A_TAIL = 128000 + 96800;

// A latch with time-outs: a test holds the piece cleaner on it.
class Latch {
  public:
    void open() {
        std::lock_guard guard(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Holds the caller until opened; fails the test after 10 s.
    void hold() {
        std::unique_lock guard(m_);
        held_ = true;
        cv_.notify_all();
        EXPECT_TRUE(cv_.wait_for(guard, std::chrono::seconds(10), [&] { return open_; }))
            << "a held piece was never let go";
    }
    bool wait_held() {
        std::unique_lock guard(m_);
        return cv_.wait_for(guard, std::chrono::seconds(10), [&] { return held_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool held_ = false;
};

// The recogniser answers the texts in turn, the last one for every later call.
void hear(Rig& rig, std::vector<std::string> texts) {
    auto call = std::make_shared<std::atomic<std::size_t>>(0);
    rig.loader->recogniser->answer = [texts, call](std::span<const float>) {
        const std::size_t i = (*call)++;
        return texts[std::min(i, texts.size() - 1)];
    };
}

Rig best_rig() {
    return Rig(Json{{"cleanup_mode", "best"},
                    {"replacements", Json::array({Json::array({"teh", "the"})})}});
}

TEST(Pieces, CleanedInOrderEachAfterTheTextBeforeIt) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    hear(rig, {"one teh", "mail is bob at example dot com", "three"});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    rig.tap_after(1.0);
    rig.engine->wait_idle();
    rig.states();

    // Each piece after the corrections and the address pass.
    EXPECT_THAT(rig.cleaner->pieces,
                ElementsAre(Piece{"one the", ""}, Piece{"mail is bob@example.com", "<one the>"},
                            Piece{"three", "<one the> <mail is bob@example.com>"}));
    EXPECT_TRUE(rig.cleaner->cleaned.empty()) << "the whole text is not cleaned again";
    // Between pieces the cleaner may get ready for the next one, never after the last.
    EXPECT_THAT(rig.cleaner->prepared,
                testing::Each(testing::AllOf(testing::Ge(1u), testing::Le(2u))));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one the mail is bob@example.com three") << "the raw stays whole";
    EXPECT_EQ(rig.records[0].clean, "<one the> <mail is bob@example.com> <three>");
    EXPECT_THAT(rig.typist->typed, ElementsAre("<one the> <mail is bob@example.com> <three>"));
}

TEST(PieceCleaner, GetsReadyForTheNextPieceWhileIdleAndNotAfterTheLast) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::size_t> prepared;
    PieceCleaner pieces(
        [](const std::string& piece, const std::vector<CleanedPiece>& before) {
            return piece + "/" + std::to_string(before.size());
        },
        [&](const std::vector<CleanedPiece>& before) {
            std::lock_guard guard(m);
            prepared.push_back(before.size());
            cv.notify_all();
        });
    pieces.add("a");
    {
        std::unique_lock guard(m);
        ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] { return !prepared.empty(); }))
            << "the cleaner never got ready for the piece after the first";
    }
    EXPECT_THAT(pieces.finish("b"), ElementsAre("a/0", "b/1"));
    std::lock_guard guard(m);
    EXPECT_THAT(prepared, ElementsAre(1u)) << "got ready for a piece after the last";
}

TEST(Pieces, FinalPassesRunOverTheJoinedText) {
    // A correction that spans two pieces is made once they are joined.
    Rig rig(Json{{"cleanup_mode", "best"},
                 {"replacements", Json::array({Json::array({"new york", "NYC"})})}});
    rig.cleaner->ready = true;
    rig.cleaner->answer = [](const std::string& piece) { return piece; };
    hear(rig, {"in new", "york now", "bye"});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    rig.tap_after(1.0);
    rig.engine->wait_idle();
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].clean, "in NYC now bye");
}

TEST(Pieces, WholeTextCleanedAsBeforeWhenNoPieceWasCleaned) {
    struct Case {
        const char* name;
        std::string mode;
        bool ready;
        std::size_t samples;
        bool whole_by_model;  // the model cleans the whole text at the stop
    };
    const std::vector<Case> cases = {
        {"stopped before any chunk", "best", true, 16000, true},
        {"cleanup model not ready at the first chunk", "best", false, TWO_CHUNKS_AND_A_TAIL, true},
        {"fast mode", "fast", true, TWO_CHUNKS_AND_A_TAIL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Json{{"cleanup_mode", c.mode}});
        rig.cleaner->ready = c.ready;
        hear(rig, {"um one", "two", "three"});
        rig.load();
        rig.engine->toggle();
        rig.mic->feed(tone(c.samples, 0.0f), 800);
        rig.tap_after(1.0);
        rig.engine->wait_idle();
        rig.states();
        EXPECT_TRUE(rig.cleaner->pieces.empty());
        ASSERT_EQ(rig.records.size(), 1u);
        const std::string raw = c.samples == 16000 ? "um one" : "um one two three";
        EXPECT_EQ(rig.records[0].raw, raw);
        if (c.whole_by_model) {
            ASSERT_EQ(rig.cleaner->cleaned.size(), 1u);
            EXPECT_EQ(rig.cleaner->cleaned[0].first, raw);
            EXPECT_EQ(rig.records[0].clean, "<" + raw + ">");
        } else {
            EXPECT_TRUE(rig.cleaner->cleaned.empty());
            EXPECT_EQ(rig.records[0].clean, fast_cleanup(raw));
        }
    }
}

TEST(Pieces, StopWhileAPieceIsCleanedLosesAndRepeatsNothing) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    Latch latch;
    rig.cleaner->before_piece = [&](const std::string& piece) {
        if (piece == "two") {
            latch.hold();
        }
    };
    hear(rig, {"one", "two", "three"});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    ASSERT_TRUE(latch.wait_held()) << "the second piece never reached the cleaner";
    rig.tap_after(1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stop reaches the wait
    EXPECT_EQ(rig.typist->count(), 0u) << "pasted before the held piece was cleaned";
    latch.open();
    rig.engine->wait_idle();
    rig.states();
    EXPECT_THAT(rig.cleaner->pieces, ElementsAre(Piece{"one", ""}, Piece{"two", "<one>"},
                                                 Piece{"three", "<one> <two>"}));
    EXPECT_THAT(rig.typist->typed, ElementsAre("<one> <two> <three>"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one two three");
}

TEST(Pieces, APieceWaitsWhileAChunkIsTranscribed) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    Latch first_piece;  // holds the first piece's cleaning
    Latch third_chunk;  // holds the third chunk's transcription
    std::atomic<bool> second_started{false};
    rig.cleaner->before_piece = [&](const std::string& piece) {
        if (piece == "one") {
            first_piece.hold();
        } else if (piece == "two") {
            second_started = true;
        }
    };
    auto call = std::make_shared<std::atomic<int>>(0);
    rig.loader->recogniser->answer = [&, call](std::span<const float>) -> std::string {
        switch ((*call)++) {
            case 0:
                return "one";
            case 1:
                return "two";
            case 2:
                third_chunk.hold();
                return "three";
            default:
                return "four";
        }
    };
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(128000, 0.0f), 800);  // the first chunk alone
    ASSERT_TRUE(first_piece.wait_held()) << "the first piece never reached the cleaner";
    std::thread audio([&] { rig.mic->feed(tone(2 * 96800, 0.0f), 800); });
    ASSERT_TRUE(third_chunk.wait_held()) << "the third chunk was never transcribed";
    // The second piece is queued; the first one ends while the third chunk is transcribed.
    first_piece.open();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_started) << "a piece started while a chunk was being transcribed";
    third_chunk.open();
    audio.join();
    rig.tap_after(1.0);
    rig.engine->wait_idle();
    EXPECT_TRUE(second_started);
    EXPECT_THAT(rig.typist->typed, ElementsAre("<one> <two> <three> <four>"));
}

TEST(Pieces, TheCleanersPassesWaitWhileAChunkIsTranscribed) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    Latch chunk;  // holds the first chunk's transcription
    auto call = std::make_shared<std::atomic<int>>(0);
    rig.loader->recogniser->answer = [&, call](std::span<const float>) -> std::string {
        if ((*call)++ == 0) {
            chunk.hold();
        }
        return "one";
    };
    rig.load();
    std::function<void()> between_passes;
    {
        std::lock_guard guard(rig.cleaner->mutex);
        between_passes = rig.cleaner->between_passes;
    }
    ASSERT_TRUE(between_passes) << "the engine gave the cleaner nothing to wait on";
    between_passes();  // nothing is transcribed: it goes on at once

    rig.engine->toggle();
    std::thread audio([&] { rig.mic->feed(tone(128000, 0.0f), 800); });
    ASSERT_TRUE(chunk.wait_held()) << "the chunk was never transcribed";
    std::atomic<bool> passed{false};
    std::thread pass([&] {
        between_passes();
        passed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(passed) << "a pass went on while the speech model ran";
    chunk.open();
    pass.join();
    audio.join();
    EXPECT_TRUE(passed);
    rig.tap_after(1.0);
    rig.engine->wait_idle();
}

TEST(Pieces, EngineClosedWhileAPieceIsCleanedWaitsForIt) {
    auto rig = std::make_unique<Rig>(Json{{"cleanup_mode", "best"}});
    rig->cleaner->ready = true;
    Latch latch;
    rig->cleaner->before_piece = [&](const std::string&) { latch.hold(); };
    hear(*rig, {"one", "two"});
    rig->load();
    rig->engine->toggle();
    rig->mic->feed(tone(128000, 0.0f), 800);
    ASSERT_TRUE(latch.wait_held()) << "the piece never reached the cleaner";
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        latch.open();
    });
    const auto script = rig->cleaner;
    rig->engine.reset();  // the cleaner it uses must outlive the piece
    opener.join();
    EXPECT_THAT(script->pieces, ElementsAre(Piece{"one", ""}));
}

}  // namespace
}  // namespace vocarra::test
