// Throwing a recording away with Escape (and getting it back), and holding the hotkey to
// talk, against the fake keyboard, microphone and clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/key_rig.h"
#include "tests/support/gate.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fast mode with the hotkey installed; the recogniser hears "hello there".
struct GestureRig : KeyRig {
    explicit GestureRig(const std::string& hotkey = "ctrl+alt")
        : KeyRig(hotkey, Json{{"cleanup_mode", "fast"}}) {
        rig->engine->install_hotkey();
        rig->loader->recogniser->answer = [](std::span<const float>) { return "hello there"; };
    }
    void speak() { ASSERT_TRUE(rig->mic->feed(tone(16000), 1000)); }
};

// Chunks (over 90000 samples; the tail is shorter) are heard as c1, c2, ...; the first one
// waits at `gate`. `threads` gets the thread that transcribed each chunk.
void chunks_then_tail(Rig& rig, std::shared_ptr<Gate> gate,
                      std::shared_ptr<std::vector<std::thread::id>> threads) {
    auto chunks = std::make_shared<std::atomic<int>>(0);
    rig.loader->recogniser->answer = [gate, chunks,
                                      threads](std::span<const float> a) -> std::string {
        if (a.size() < 90000) {
            return "tail";
        }
        threads->push_back(std::this_thread::get_id());  // one chunk at a time
        const int n = ++*chunks;
        if (n == 1) {
            gate->hold();
        }
        return "c" + std::to_string(n);
    };
}

TEST(Cancel, EscapeThrowsTheRecordingAwayAndItCanBeUsedAfterAll) {
    GestureRig k;
    Rig& rig = *k.rig;
    auto gate = std::make_shared<Gate>();
    auto threads = std::make_shared<std::vector<std::thread::id>>();
    chunks_then_tail(rig, gate, threads);
    rig.engine->toggle();
    // Two chunks and a tail; the first chunk is being transcribed, the second is queued.
    ASSERT_TRUE(rig.mic->feed(std::vector<float>(128000 + 96800 + 10000, 0.0f), 2000));
    ASSERT_TRUE(gate->wait_for_waiters(1));

    k.keyboard->press("esc");
    k.keyboard->release("esc");
    EXPECT_FALSE(rig.engine->recording());
    EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done",
                                          "Cancelled - tap CTRL+ALT to talk"));
    EXPECT_EQ(rig.kinds.back(), EngineState::Idle);
    EXPECT_THAT(rig.cancelled_kept, ElementsAre(true));
    EXPECT_EQ(rig.log_lines().back(), "Cancelled");
    ASSERT_EQ(rig.speaker->count(), 2u);
    EXPECT_EQ(rig.speaker->played[1], beep_samples(CANCEL_BEEP_HZ)) << "a lower stop beep";
    gate->open();
    EXPECT_EQ(rig.typist->count(), 0u);
    EXPECT_THAT(rig.records, IsEmpty());

    rig.advance(2.0);
    rig.engine->use_cancelled();
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.states(), ElementsAre("Transcribing...", "Cleaning up...", "Typing...",
                                          "Done in 0.0s - tap CTRL+ALT to talk again"));
    EXPECT_THAT(rig.cancelled_kept, ElementsAre(true, false));
    // Every chunk in its place: the one transcribed before the cancel, the one kept
    // untranscribed, and the tail.
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "c1 c2 tail");
    // The queued chunk was kept, not transcribed by the chunk worker after the cancel: the
    // finishing run did it.
    ASSERT_EQ(threads->size(), 2u);
    EXPECT_NE((*threads)[1], (*threads)[0]);
    EXPECT_THAT(rig.typist->typed, ElementsAre("C1 c2 tail."));

    // Used once: asking again does nothing; the next dictation works as ever.
    rig.engine->use_cancelled();
    rig.loader->recogniser->answer = [](std::span<const float>) { return "again"; };
    rig.engine->toggle();
    k.speak();
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.typist->typed, ElementsAre("C1 c2 tail.", "Again."));
}

TEST(Cancel, EscapeDoesNothingUnlessARecordingRuns) {
    {
        SCOPED_TRACE("idle");
        GestureRig k;
        k.keyboard->press("esc");
        EXPECT_THAT(k.rig->states(), IsEmpty());
        EXPECT_THAT(k.rig->cancelled_kept, IsEmpty());
    }
    {
        SCOPED_TRACE("finishing: the text is about to land");
        GestureRig k;
        Rig& rig = *k.rig;
        auto gate = std::make_shared<Gate>();
        rig.loader->recogniser->answer = [gate](std::span<const float>) {
            gate->hold();
            return std::string("hello there");
        };
        rig.engine->toggle();
        k.speak();
        rig.tap_after(1.0);
        ASSERT_TRUE(gate->wait_for_waiters(1));
        k.keyboard->press("esc");
        gate->open();
        ASSERT_TRUE(rig.idle());
        EXPECT_THAT(rig.typist->typed, ElementsAre("Hello there."));
        rig.states();
        EXPECT_THAT(rig.cancelled_kept, IsEmpty());
    }
    {
        SCOPED_TRACE("Escape is the hotkey itself");
        GestureRig k("esc");
        k.keyboard->press("esc");
        EXPECT_TRUE(k.rig->engine->recording());
        k.keyboard->release("esc");
        k.rig->advance(1.0);
        k.keyboard->press("esc");
        EXPECT_FALSE(k.rig->engine->recording());
        ASSERT_TRUE(k.rig->idle());
    }
}

TEST(Cancel, ANewRecordingLetsTheCancelledOneGo) {
    GestureRig k;
    Rig& rig = *k.rig;
    rig.engine->toggle();
    k.speak();
    rig.engine->cancel();
    rig.advance(1.0);
    rig.engine->toggle();
    rig.engine->use_cancelled();  // a recording runs: nothing to do
    k.speak();
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.engine->use_cancelled();  // let go at the start: nothing to do
    ASSERT_TRUE(rig.idle());
    rig.states();
    EXPECT_THAT(rig.cancelled_kept, ElementsAre(true, false));
    EXPECT_EQ(rig.records.size(), 1u);
}

TEST(HoldToTalk, ReleasingAHeldHotkeyStopsAQuickTapToggles) {
    struct Case {
        std::string hotkey;
        std::vector<std::string> keys;  // pressed in order, released in reverse
        double held;                    // seconds between the last press and the release
        bool stopped_by_release;
    };
    const std::vector<Case> cases = {
        {"ctrl+alt", {"ctrl", "alt"}, 2.0, true},
        {"ctrl+alt", {"ctrl", "alt"}, 0.4, true},
        {"ctrl+alt", {"ctrl", "alt"}, 0.39, false},
        {"ctrl+alt", {"ctrl", "alt"}, 0.1, false},
        {"ctrl+shift", {"shift", "ctrl"}, 1.0, true},
        {"f8", {"f8"}, 2.0, true},
        {"f8", {"f8"}, 0.2, false},
        {"ctrl+space", {"ctrl", "space"}, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hotkey + " held " + std::to_string(c.held) + " s");
        GestureRig k(c.hotkey);
        Rig& rig = *k.rig;
        for (const std::string& key : c.keys) {
            k.keyboard->press(key);
        }
        ASSERT_TRUE(rig.engine->recording());
        k.speak();
        rig.advance(c.held / 2);
        k.keyboard->press(c.keys.back());  // the key repeats while held: no tap
        rig.advance(c.held / 2);
        EXPECT_TRUE(rig.engine->recording());
        for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) {
            k.keyboard->release(*it);
        }
        EXPECT_EQ(rig.engine->recording(), !c.stopped_by_release);
        if (!c.stopped_by_release) {
            // A tap: the next one stops, as ever.
            rig.advance(1.0);
            for (const std::string& key : c.keys) {
                k.keyboard->press(key);
            }
            EXPECT_FALSE(rig.engine->recording());
        }
        ASSERT_TRUE(rig.idle());
        EXPECT_THAT(rig.typist->typed, ElementsAre("Hello there."));
    }
}

}  // namespace
}  // namespace vocarra::test
