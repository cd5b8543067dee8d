// Best mode cleans the chunks' texts while the user speaks: in order, each after the
// cleaned text before it, and only the tail after the stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "engine/piece_cleaner.h"
#include "engine/transcriber.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/limited_wait.h"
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
    // Holds the caller until opened; fails the test after WAIT_LIMIT.
    void hold() {
        std::unique_lock guard(m_);
        held_ = true;
        cv_.notify_all();
        EXPECT_TRUE(cv_.wait_for(guard, WAIT_LIMIT, [&] { return open_; }))
            << "a held piece was never let go";
    }
    bool wait_held() {
        std::unique_lock guard(m_);
        return cv_.wait_for(guard, WAIT_LIMIT, [&] { return held_; });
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

// Waits until the finishing run has logged what it heard: it has read the stop's time by
// then. False after WAIT_LIMIT.
bool wait_heard(Rig& rig) {
    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;) {
        for (const std::string& line : rig.log_lines()) {
            if (line.find("Heard (") != std::string::npos) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What the engine asked the cleaner to call between its passes.
BetweenPasses engines_hook(Rig& rig) {
    std::lock_guard guard(rig.cleaner->mutex);
    return rig.cleaner->between_passes;
}

Rig best_rig() {
    return Rig(Json{{"cleanup_mode", "best"},
                    {"replacements", Json::array({Json::array({"teh", "the"})})}});
}

// Speaks "one", "two" and "three" (two chunks and a tail) into a recording whose cleanup
// model is ready, and holds the piece "two" on `latch` until it opens; false when that piece
// never reached the cleaner. The recording is still going.
bool speak_holding_the_second_piece(Rig& rig, Latch& latch) {
    rig.cleaner->ready = true;
    rig.cleaner->before_piece = [&latch](const std::string& piece) {
        if (piece == "two") {
            latch.hold();
        }
    };
    hear(rig, {"one", "two", "three"});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    return latch.wait_held();
}

TEST(Pieces, CleanedInOrderEachAfterTheTextBeforeIt) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    hear(rig, {"one teh", "mail is bob at example dot com", "three"});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.states();

    // Each piece after the corrections and the address pass; the address words near the
    // end of the second chunk wait for the text after them, here the tail.
    EXPECT_THAT(
        rig.cleaner->pieces,
        ElementsAre(Piece{"one the", ""}, Piece{"mail is bob@example.com three", "<one the>"}));
    EXPECT_TRUE(rig.cleaner->cleaned.empty()) << "the whole text is not cleaned again";
    // At the start and between pieces the cleaner may get ready for the next one, never
    // after the last.
    EXPECT_THAT(rig.cleaner->prepared, testing::Each(testing::Le(2u)));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one the mail is bob@example.com three") << "the raw stays whole";
    EXPECT_EQ(rig.records[0].clean, "<one the> <mail is bob@example.com three>");
    EXPECT_THAT(rig.typist->typed, ElementsAre("<one the> <mail is bob@example.com three>"));
}

// Waits (up to WAIT_LIMIT) until `done` holds under the cleaner script's lock.
bool wait_for_cleaner(Rig& rig, const std::function<bool(const CleanerScript&)>& done) {
    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;) {
        {
            std::lock_guard guard(rig.cleaner->mutex);
            if (done(*rig.cleaner)) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Speech and pauses, in samples: a positive count is speech (0.2), a negative one a pause.
std::vector<float> spoken(const std::vector<long>& spans) {
    std::vector<float> a;
    for (const long n : spans) {
        a.insert(a.end(), static_cast<std::size_t>(n < 0 ? -n : n), n < 0 ? 0.0005f : 0.2f);
    }
    return a;
}

// The model is got ready for the first piece (instructions and vocabulary) at the
// recording's start, before a word is heard, so a short dictation's only piece finds its
// prompt's start evaluated at the stop.
TEST(Pieces, TheFirstPieceIsPreparedWhenTheRecordingStarts) {
    struct Case {
        const char* name;
        std::string mode;
        bool ready;
        bool prepared;
    };
    const std::vector<Case> cases = {
        {"best mode, model ready", "best", true, true},
        {"best mode, model not ready", "best", false, false},
        {"fast mode", "fast", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Json{{"cleanup_mode", c.mode}});
        rig.cleaner->ready = c.ready;
        hear(rig, {"um one"});
        rig.load();
        rig.engine->toggle();
        if (c.prepared) {
            EXPECT_TRUE(wait_for_cleaner(rig, [](const CleanerScript& s) {
                return s.prepared == std::vector<std::size_t>{0};
            })) << "the first piece was not got ready before any audio came";
        }
        rig.mic->feed(tone(16000, 0.0f), 800);
        rig.tap_after(1.0);
        ASSERT_TRUE(rig.idle());
        rig.states();
        ASSERT_EQ(rig.records.size(), 1u);
        std::lock_guard guard(rig.cleaner->mutex);
        if (c.prepared) {
            EXPECT_THAT(rig.cleaner->prepared, ElementsAre(0u)) << "got ready after the last";
            EXPECT_THAT(rig.cleaner->pieces, ElementsAre(Piece{"um one", ""}));
            EXPECT_EQ(rig.records[0].clean, "<um one>");
        } else {
            EXPECT_TRUE(rig.cleaner->prepared.empty());
        }
    }
}

// In best mode a chunk is cut at the speaker's pause, so its piece is cleaned while the
// user speaks and only the words after the pause are left at the stop; fast mode cuts as
// before (one transcription of the whole short recording after the stop).
TEST(Pieces, APieceIsCutAtAPauseInBestModeOnly) {
    // 2.56 s of speech, a pause of 0.32 s, 1.5 s more speech.
    const std::vector<float> audio = spoken({40960, -5120, 24000});
    for (const std::string mode : {"best", "fast"}) {
        SCOPED_TRACE(mode);
        Rig rig(Json{{"cleanup_mode", mode}});
        rig.cleaner->ready = true;
        hear(rig, {"so we could meet", "on friday"});
        rig.load();
        rig.engine->toggle();
        rig.mic->feed(audio, 512);
        if (mode == "best") {
            EXPECT_TRUE(wait_for_cleaner(rig, [](const CleanerScript& s) {
                return s.pieces.size() == 1;
            })) << "the piece before the pause was not cleaned while recording";
        }
        rig.tap_after(1.0);
        ASSERT_TRUE(rig.idle());
        rig.states();
        ASSERT_EQ(rig.records.size(), 1u);
        if (mode == "best") {
            EXPECT_EQ(rig.loader->recogniser->calls(), 2u);
            EXPECT_THAT(rig.cleaner->pieces, ElementsAre(Piece{"so we could meet", ""},
                                                         Piece{"on friday", "<so we could meet>"}));
            EXPECT_EQ(rig.records[0].raw, "so we could meet on friday");
            EXPECT_EQ(rig.records[0].clean, "<so we could meet> <on friday>");
        } else {
            EXPECT_EQ(rig.loader->recogniser->calls(), 1u) << "fast mode cut at the pause";
            EXPECT_EQ(rig.records[0].raw, "so we could meet");
        }
    }
}

// While the cleaner still has a piece in hand, a pause is not cut: a machine that falls
// behind gets fewer, longer pieces rather than a growing queue of short ones.
TEST(Pieces, NoPauseCutWhileTheCleanerIsBehind) {
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "first piece held" : "cleaner keeping up");
        Rig rig = best_rig();
        rig.cleaner->ready = true;
        Latch latch;
        if (behind) {
            rig.cleaner->before_piece = [&latch](const std::string& piece) {
                if (piece == "one") {
                    latch.hold();
                }
            };
        }
        hear(rig, {"one", "two", "three"});
        rig.load();
        rig.engine->toggle();
        rig.mic->feed(spoken({40960, -5120}), 512);
        if (behind) {
            ASSERT_TRUE(latch.wait_held()) << "the first piece never reached the cleaner";
        } else {
            ASSERT_TRUE(wait_for_cleaner(rig, [](const CleanerScript& s) {
                return s.pieces.size() == 1;
            })) << "the first piece was not cleaned";
        }
        rig.mic->feed(spoken({40960, -5120, 24000}), 512);
        latch.open();
        rig.tap_after(1.0);
        ASSERT_TRUE(rig.idle());
        rig.states();
        EXPECT_EQ(rig.loader->recogniser->calls(), behind ? 2u : 3u);
    }
}

// A pause cut can leave a rest shorter than the half second a tail needs: a short word
// said after the pause, just before the stop, is still heard.
TEST(Pieces, AShortWordAfterAPauseCutIsHeard) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    hear(rig, {"send it to mary", "yes"});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(spoken({40960, -5120, 3200}), 512);  // the word: 0.2 s
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "send it to mary yes");
}

TEST(PieceCleaner, GetsReadyForTheNextPieceWhileIdleAndNotAfterTheLast) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::size_t> prepared;
    PieceCleaner pieces([](const std::string& piece, const std::vector<CleanedPiece>& before,
                           std::stop_token) { return piece + "/" + std::to_string(before.size()); },
                        [&](const std::vector<CleanedPiece>& before) {
                            std::lock_guard guard(m);
                            prepared.push_back(before.size());
                            cv.notify_all();
                        });
    pieces.add("a");
    {
        std::unique_lock guard(m);
        ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] {
            return std::find(prepared.begin(), prepared.end(), 1u) != prepared.end();
        })) << "the cleaner never got ready for the piece after the first";
    }
    PieceCleaner::Finished done;
    LimitedThread finishing([&] { done = pieces.finish("b"); });
    finishing.join("finishing the pieces");
    EXPECT_THAT(done.cleaned, ElementsAre("a/0", "b/1"));
    std::lock_guard guard(m);
    // At its start it gets ready for the first piece unless "a" was queued first.
    EXPECT_THAT(prepared, testing::AnyOf(ElementsAre(1u), ElementsAre(0u, 1u)))
        << "got ready for a piece after the last";
}

TEST(PieceCleaner, GivingUpStopsThePieceBeingCleanedAndLeavesTheRestInOrder) {
    std::mutex m;
    std::condition_variable cv;
    bool stop_seen = false;
    bool first_done = false;
    PieceCleaner pieces(
        [&](const std::string& piece, const std::vector<CleanedPiece>&, std::stop_token stop) {
            if (piece == "a") {
                std::lock_guard guard(m);
                first_done = true;
                cv.notify_all();
                return std::string("A");
            }
            // Any later piece runs until it is stopped, as a slow model would.
            std::unique_lock guard(m);
            std::condition_variable_any wait;
            wait.wait_for(guard, stop, std::chrono::seconds(10), [] { return false; });
            stop_seen = stop.stop_requested();
            cv.notify_all();
            return std::string("never used");
        });
    pieces.add("a");
    pieces.add("b");
    pieces.add("c");
    {
        std::unique_lock guard(m);
        ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] { return first_done; }))
            << "the first piece was never cleaned";
    }
    int asked = 0;
    PieceCleaner::Finished done;
    LimitedThread finishing([&] {
        done = pieces.finish("d", [&](const PieceCleaner::Progress&) { return ++asked >= 3; });
    });
    finishing.join("finishing the pieces, giving up at the third question");
    EXPECT_THAT(done.cleaned, ElementsAre("A"));
    EXPECT_THAT(done.left, ElementsAre("b", "c", "d")) << "the piece being cleaned comes first";
    EXPECT_EQ(asked, 3) << "gave up before it was told to";
    std::unique_lock guard(m);
    EXPECT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] { return stop_seen; }))
        << "the piece being cleaned was not stopped";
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
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].clean, "in NYC now bye");
}

TEST(Pieces, WholeTextCleanedAfterTheStopWhenNoPieceWasCleaned) {
    enum class Whole { OnePiece, Cleaned, Quick };  // how the whole text is cleaned
    struct Case {
        const char* name;
        std::string mode;
        bool ready;
        std::size_t samples;
        Whole how;
    };
    const std::vector<Case> cases = {
        // The model's answer for the whole text, asked as a first piece.
        {"stopped before any chunk", "best", true, 16000, Whole::OnePiece},
        // The cleaner's whole-text cleanup, which falls back on its own while not ready.
        {"cleanup model not ready", "best", false, TWO_CHUNKS_AND_A_TAIL, Whole::Cleaned},
        {"fast mode", "fast", true, TWO_CHUNKS_AND_A_TAIL, Whole::Quick},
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
        ASSERT_TRUE(rig.idle());
        rig.states();
        ASSERT_EQ(rig.records.size(), 1u);
        const std::string raw = c.samples == 16000 ? "um one" : "um one two three";
        EXPECT_EQ(rig.records[0].raw, raw);
        switch (c.how) {
            case Whole::OnePiece:
                EXPECT_THAT(rig.cleaner->pieces, ElementsAre(Piece{raw, ""}));
                EXPECT_TRUE(rig.cleaner->cleaned.empty());
                EXPECT_EQ(rig.records[0].clean, "<" + raw + ">");
                break;
            case Whole::Cleaned:
                EXPECT_TRUE(rig.cleaner->pieces.empty());
                ASSERT_EQ(rig.cleaner->cleaned.size(), 1u);
                EXPECT_EQ(rig.cleaner->cleaned[0].first, raw);
                EXPECT_EQ(rig.records[0].clean, "<" + raw + ">");
                break;
            case Whole::Quick:
                EXPECT_TRUE(rig.cleaner->pieces.empty());
                EXPECT_TRUE(rig.cleaner->cleaned.empty());
                EXPECT_EQ(rig.records[0].clean, fast_cleanup(raw));
                break;
        }
    }
}

// The model's pace on a busy machine counts the tokens its answer wrote: a pass that
// kept drafted tokens wrote them too. Ten passes in 2 s, each keeping 3 drafts, have
// written 40 tokens (160 bytes) of a 196-byte piece at 80 bytes a second: 0.6 s left, so
// the stop waits. Counted as a token a pass it would be 20 bytes a second and 8 s left.
TEST(Pieces, OnABusyMachineTheModelsPaceCountsTheDraftsItKept) {
    const std::string long_piece(196, 'x');
    struct Case {
        const char* name;
        std::size_t kept;  // drafts kept a pass
        bool given_up;
    };
    const std::vector<Case> cases = {
        {"three drafts kept a pass: nearly done", 3, false},
        {"a token a pass: far behind", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig = best_rig();
        rig.busy->store(true);
        rig.cleaner->ready = true;
        Latch latch;
        rig.cleaner->before_piece = [&](const std::string& piece) {
            if (piece == long_piece) {
                latch.hold();
            }
        };
        hear(rig, {"one", long_piece, "three"});
        rig.load();
        rig.engine->toggle();
        rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
        ASSERT_TRUE(latch.wait_held()) << "the long piece never reached the cleaner";
        rig.tap_after(1.0);
        const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
        ASSERT_TRUE(wait_heard(rig)) << "the tail was never heard";
        const BetweenPasses between_passes = engines_hook(rig);
        ASSERT_TRUE(between_passes);
        // The held piece's model: its prompt for 1 s, then its answer, on the engine's clock.
        between_passes(ModelPass::Prompt);
        rig.advance(1.0);
        between_passes(ModelPass::Ended);
        for (int pass = 0; pass < 10; ++pass) {
            between_passes(ModelPass::Answer);
            rig.advance(0.2);
            between_passes(ModelPass::Ended);
            for (std::size_t i = 0; i < c.kept; ++i) {
                between_passes(ModelPass::Kept);
            }
        }
        // 3 s after the stop: the limit, and the finishing run looks every GIVE_UP_POLL.
        if (c.given_up) {
            while (rig.typist->count() == 0) {
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "never pasted";
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else {
            std::this_thread::sleep_for(10 * PieceCleaner::GIVE_UP_POLL);
            EXPECT_EQ(rig.typist->count(), 0u) << "gave up on a model that was nearly done";
        }
        latch.open();
        ASSERT_TRUE(rig.idle());
        rig.states();
        ASSERT_EQ(rig.records.size(), 1u);
        EXPECT_EQ(rig.records[0].quick_cleanup,
                  c.given_up ? std::optional(QuickCleanup::LastPart) : std::nullopt);
        if (!c.given_up) {
            EXPECT_THAT(rig.typist->typed, ElementsAre("<one> <" + long_piece + "> <three>"));
        }
    }
}

TEST(Pieces, StopWhileAPieceIsCleanedLosesAndRepeatsNothing) {
    Rig rig = best_rig();
    Latch latch;
    ASSERT_TRUE(speak_holding_the_second_piece(rig, latch))
        << "the second piece never reached the cleaner";
    rig.tap_after(1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stop reaches the wait
    EXPECT_EQ(rig.typist->count(), 0u) << "pasted before the held piece was cleaned";
    latch.open();
    ASSERT_TRUE(rig.idle());
    rig.states();
    EXPECT_THAT(rig.cleaner->pieces, ElementsAre(Piece{"one", ""}, Piece{"two", "<one>"},
                                                 Piece{"three", "<one> <two>"}));
    EXPECT_THAT(rig.typist->typed, ElementsAre("<one> <two> <three>"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one two three");
}

TEST(Pieces, OnABusyMachineTheStopWaitsForTheModelOnlySoLong) {
    struct Case {
        const char* name;
        bool busy;
        double waited;  // seconds on the engine's clock after the stop
        bool given_up;
    };
    // The fake model's pace is unknown (its pieces take no time on the engine's clock), so
    // a busy machine waits the grace on top of the limit (give_up_on_model has the rest).
    constexpr double LIMIT = BUSY_CLEANUP_WAIT_SECONDS + BUSY_CLEANUP_GRACE_SECONDS;
    const std::vector<Case> cases = {
        {"busy, the limit reached", true, LIMIT, true},
        {"busy, just before the limit", true, LIMIT - 0.1, false},
        {"quiet: the model is waited for", false, 10 * BUSY_CLEANUP_WAIT_SECONDS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig = best_rig();
        rig.busy->store(c.busy);
        Latch latch;
        ASSERT_TRUE(speak_holding_the_second_piece(rig, latch))
            << "the second piece never reached the cleaner";
        rig.tap_after(1.0);
        const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
        ASSERT_TRUE(wait_heard(rig)) << "the tail was never heard";
        rig.advance(c.waited);
        if (c.given_up) {
            while (rig.typist->count() == 0) {
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "never pasted";
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_THAT(rig.typist->typed,
                        ElementsAre("<one> " + fast_cleanup("two") + " " + fast_cleanup("three")));
            EXPECT_THAT(rig.log_lines(),
                        testing::Contains("Cleanup too slow on a busy machine: quick cleanup for 2 "
                                          "of 3 pieces (no pace of the model known)"));
        } else {
            std::this_thread::sleep_for(5 * PieceCleaner::GIVE_UP_POLL);
            EXPECT_EQ(rig.typist->count(), 0u) << "did not wait for the model";
        }
        latch.open();
        ASSERT_TRUE(rig.idle());
        const std::vector<std::string> states = rig.states();
        ASSERT_EQ(rig.records.size(), 1u);
        EXPECT_EQ(rig.records[0].raw, "one two three");
        if (c.given_up) {
            EXPECT_THAT(rig.cleaner->stopped, ElementsAre("two"));
            EXPECT_EQ(rig.records[0].clean, rig.typist->typed[0]);
            // Said where the user looks: the state line after the paste and the record.
            EXPECT_EQ(rig.records[0].quick_cleanup, QuickCleanup::LastPart);
            EXPECT_EQ(rig.records[0].mode, CleanupMode::Best);
            EXPECT_THAT(states, testing::Contains("Done in " + one_decimal(LIMIT) +
                                                  "s - Quick cleanup for the last part - the "
                                                  "computer was busy"));
        } else {
            EXPECT_THAT(rig.typist->typed, ElementsAre("<one> <two> <three>"));
            EXPECT_EQ(rig.records[0].quick_cleanup, std::nullopt);
            EXPECT_THAT(states,
                        testing::Not(testing::Contains(testing::HasSubstr("Quick cleanup"))));
        }
    }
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
    LimitedThread audio([&] { rig.mic->feed(tone(2 * 96800, 0.0f), 800); });
    ASSERT_TRUE(third_chunk.wait_held()) << "the third chunk was never transcribed";
    // The second piece is queued; the first one ends while the third chunk is transcribed.
    first_piece.open();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_started) << "a piece started while a chunk was being transcribed";
    third_chunk.open();
    audio.join("feeding the second and third chunks");
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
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
    const BetweenPasses between_passes = engines_hook(rig);
    ASSERT_TRUE(between_passes) << "the engine gave the cleaner nothing to wait on";
    between_passes(ModelPass::Answer);  // nothing is transcribed: it goes on at once
    between_passes(ModelPass::Ended);

    rig.engine->toggle();
    LimitedThread audio([&] { rig.mic->feed(tone(128000, 0.0f), 800); });
    ASSERT_TRUE(chunk.wait_held()) << "the chunk was never transcribed";
    std::atomic<bool> passed{false};
    LimitedThread pass([&] {
        between_passes(ModelPass::Answer);
        passed = true;
        between_passes(ModelPass::Ended);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(passed) << "a pass went on while the speech model ran";
    chunk.open();
    pass.join("the cleaner's pass after the chunk was transcribed");
    audio.join("feeding the chunk");
    EXPECT_TRUE(passed);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
}

// The other way round: a chunk's transcription starts only once the cleaner's pass in
// flight is over, so the two models never compute at once.
TEST(Pieces, AChunkWaitsForTheCleanersPassInFlight) {
    Rig rig = best_rig();
    rig.cleaner->ready = true;
    std::atomic<int> transcribed{0};
    rig.loader->recogniser->answer = [&](std::span<const float>) -> std::string {
        ++transcribed;
        return "one";
    };
    rig.load();
    const BetweenPasses between_passes = engines_hook(rig);
    ASSERT_TRUE(between_passes) << "the engine gave the cleaner nothing to wait on";
    // An answer's pass that kept drafts: they are no passes, so once the pass in flight
    // below is over the chunk goes on, not after PASS_WAIT for passes never told over.
    between_passes(ModelPass::Answer);
    between_passes(ModelPass::Ended);
    for (int i = 0; i < 3; ++i) {
        between_passes(ModelPass::Kept);
    }
    between_passes(ModelPass::Prompt);  // a pass in flight
    rig.engine->toggle();
    LimitedThread audio([&] { rig.mic->feed(tone(128000, 0.0f), 800); });
    audio.join("feeding the chunk");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(transcribed.load(), 0) << "the chunk was transcribed during the cleaner's pass";
    between_passes(ModelPass::Ended);
    const auto until = std::chrono::steady_clock::now() + Transcriber::PASS_WAIT / 2;
    while (transcribed.load() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(transcribed.load(), 1) << "the chunk was not transcribed within half of PASS_WAIT "
                                        "after the pass";
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
}

TEST(Pieces, EngineClosedWhileAPieceIsCleanedStopsItAndWaitsForIt) {
    auto rig = std::make_unique<Rig>(Json{{"cleanup_mode", "best"}});
    rig->cleaner->ready = true;
    Latch latch;
    rig->cleaner->before_piece = [&](const std::string&) { latch.hold(); };
    hear(*rig, {"one", "two"});
    rig->load();
    rig->engine->toggle();
    rig->mic->feed(tone(128000, 0.0f), 800);
    ASSERT_TRUE(latch.wait_held()) << "the piece never reached the cleaner";
    LimitedThread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        latch.open();
    });
    const auto script = rig->cleaner;
    // The cleaner the engine uses must outlive the piece.
    LimitedThread closing([&] { rig->engine.reset(); });
    closing.join("closing the engine while a piece is cleaned");
    opener.join("opening the latch");
    EXPECT_THAT(script->stopped, ElementsAre("one"));
    EXPECT_TRUE(script->pieces.empty());
}

}  // namespace
}  // namespace vocarra::test
