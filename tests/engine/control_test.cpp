// Recording control: the debounce, the three states, the microphone and the tones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <numbers>
#include <thread>

#include "tests/support/engine_fakes.h"
#include "tests/support/limited_wait.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Debounce, AcceptedTapsAndTheWindowBetweenThem) {
    // Each step: seconds since the previous step, and whether the tap is accepted
    // (an accepted tap flips `recording`).
    struct Step {
        double after;
        bool accepted;
    };
    const std::vector<Step> steps = {
        {0.0, true},    // the first tap after the load
        {0.5, false},   // 0.5 s later
        {0.3, true},    // exactly 0.8 s after the accepted tap (not after the refused one)
        {0.79, false},  // just inside the window
        {0.01, true},   // 0.8 s again
        {5.0, true},    // long after
    };
    Rig rig;
    rig.load();
    bool recording = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // A stop's finishing run posts from its own thread: it is over before the next tap.
        ASSERT_TRUE(rig.idle()) << "step " << i;
        const auto before = rig.states();
        rig.tap_after(steps[i].after);
        if (steps[i].accepted) {
            recording = !recording;
        }
        EXPECT_EQ(rig.engine->recording(), recording) << "step " << i;
        if (!steps[i].accepted) {
            EXPECT_THAT(rig.states(), IsEmpty()) << "a refused tap posts nothing, step " << i;
        }
    }
    ASSERT_TRUE(rig.idle());
}

TEST(Debounce, OneWindowForTheButtonTheTrayAndTheHotkey) {
    Rig rig;
    // The three callers are three threads; the engine's lock and window are shared.
    rig.load();
    LimitedThread([&] { rig.engine->toggle(); }).join("a tap");  // hotkey thread: accepted
    EXPECT_TRUE(rig.engine->recording());
    rig.advance(0.4);
    LimitedThread([&] { rig.engine->toggle(); }).join("a tap");  // tray thread: refused
    rig.advance(0.3);
    rig.engine->toggle();  // GUI thread, 0.7 s after: refused
    EXPECT_TRUE(rig.engine->recording());
    rig.advance(0.1);
    LimitedThread([&] { rig.engine->toggle(); }).join("a tap");  // 0.8 s: accepted
    EXPECT_FALSE(rig.engine->recording());
    ASSERT_TRUE(rig.idle());
}

// A tap inside the window leaves the window alone, but a tap refused for lack of a model starts
// one. Here the tap at 0 s is refused for loading, the one at 0.5 s by the window, and the one at
// 0.8 s is accepted.
TEST(Debounce, RefusalWhileLoadingOpensANewWindow) {
    Rig rig;
    rig.engine->toggle();
    EXPECT_THAT(rig.states(), ElementsAre("Still loading - one sec..."));
    rig.load();
    rig.tap_after(0.5);  // the model is there now, but this is within the new window
    EXPECT_FALSE(rig.engine->recording());
    EXPECT_THAT(rig.states(), IsEmpty());
    rig.tap_after(0.3);
    EXPECT_TRUE(rig.engine->recording());
    EXPECT_EQ(rig.mic->opens, 1);
}

TEST(Debounce, SettingTheCalendarClockNeitherBlocksNorFreesTaps) {
    Rig rig;
    rig.load();
    rig.engine->toggle();
    ASSERT_TRUE(rig.engine->recording());
    // Measured on the calendar clock, the next tap would come about an hour before the last one
    // and be refused; the later jump forward would likewise let a tap through after 0.1 s.
    rig.step_wall(-3600);  // set back an hour
    rig.tap_after(0.8);
    EXPECT_FALSE(rig.engine->recording()) << "0.8 s passed, whatever the calendar says";
    rig.step_wall(7200);  // and forward two
    rig.tap_after(0.1);
    EXPECT_FALSE(rig.engine->recording()) << "only 0.1 s passed";
    ASSERT_TRUE(rig.idle());
}

TEST(Debounce, TheFirstTapIsAcceptedWhateverTheClockReads) {
    Rig rig;
    // If "no tap yet" were kept as a tap at time 0, this first tap would be only 0.3 s after it
    // and be refused.
    rig.time->store(0.3);  // a monotonic clock may start anywhere, zero included
    rig.load();
    rig.engine->toggle();
    EXPECT_TRUE(rig.engine->recording());
    rig.tap_after(0.8);
    ASSERT_TRUE(rig.idle());
}

TEST(SystemClock, DurationsFromTheSteadyClockTimeStampsFromTheCalendar) {
    using namespace std::chrono;
    SystemClock clock;
    EXPECT_NEAR(clock.now(), duration<double>(steady_clock::now().time_since_epoch()).count(),
                60.0);
    EXPECT_NEAR(static_cast<double>(clock.wall()), static_cast<double>(std::time(nullptr)), 60.0);
}

TEST(RecordingControl, StatesAndTheirTexts) {
    Rig rig;
    // Not ready: refused, stays not ready.
    rig.engine->toggle();
    EXPECT_THAT(rig.states(), ElementsAre("Still loading - one sec..."));
    EXPECT_FALSE(rig.engine->recording());
    EXPECT_EQ(rig.mic->opens, 0);

    // Idle -> Recording.
    rig.load();
    // The tap refused during loading opened a debounce window, so this one has to come at least
    // 0.8 s later.
    rig.tap_after(1.0);
    EXPECT_TRUE(rig.engine->recording());
    EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done"));
    EXPECT_EQ(rig.mic->starts, 1);
    EXPECT_THAT(rig.log_lines().back(), "Listening");

    // Recording -> Idle with a finishing run.
    rig.tap_after(1.0);
    EXPECT_FALSE(rig.engine->recording());
    EXPECT_EQ(rig.mic->stops, 1);
    EXPECT_EQ(rig.mic->closes, 1);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.states(), ElementsAre("Transcribing...", "Didn't catch anything - try again"));
}

TEST(RecordingControl, MicSettingChoosesTheDevice) {
    Rig rig(Json{{"mic", 3}});
    rig.load();
    rig.engine->toggle();
    // Changed while the first recording runs: the open stream keeps device 3, and the next opening
    // reads null, which selects no particular device.
    rig.settings.set("mic", nullptr);
    rig.tap_after(1.0);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.mic->devices, ElementsAre(std::optional<int>(3), std::nullopt));
}

TEST(RecordingControl, MicrophoneFailuresLeaveIdleWithoutATone) {
    struct Case {
        const char* name;
        bool fail_open;
    };
    for (const Case c : {Case{"open", true}, Case{"start", false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.load();
        if (c.fail_open) {
            rig.mic->open_error = "Invalid device";
        } else {
            rig.mic->start_error = "Invalid device";
        }
        rig.engine->toggle();
        EXPECT_FALSE(rig.engine->recording());
        EXPECT_THAT(rig.states(), ElementsAre("Microphone error: Invalid device"));
        EXPECT_EQ(rig.log_lines().back(), "Mic error: Invalid device");
        // The start tone sounds only once the stream runs, so neither failure gets that far.
        EXPECT_EQ(rig.speaker->count(), 0u);
        if (!c.fail_open) {
            EXPECT_EQ(rig.mic->closes, 1) << "a stream that failed to start is closed";
        }

        // The next tap tries again from the start.
        rig.mic->open_error.reset();
        rig.mic->start_error.reset();
        rig.tap_after(0.8);
        EXPECT_TRUE(rig.engine->recording());
        // The failed attempt counts as an opening too: one for it, one for the retry.
        EXPECT_EQ(rig.mic->opens, 2);
        rig.tap_after(0.8);
        ASSERT_TRUE(rig.idle());
    }
}

TEST(RecordingControl, AFailedStopStillFinishes) {
    Rig rig;
    rig.load();
    rig.engine->toggle();
    rig.mic->stop_error = "device vanished";
    rig.tap_after(1.0);
    EXPECT_FALSE(rig.engine->recording());
    EXPECT_EQ(rig.mic->closes, 0) << "a failed stop skips the close";
    // Start and stop tones both sound, although stopping the device failed.
    EXPECT_EQ(rig.speaker->count(), 2u);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done", "Transcribing...",
                                          "Didn't catch anything - try again"));
}

// Other sound is down exactly while a stream records, whichever way the recording ends;
// a stream that never started never turned it down.
TEST(RecordingControl, OtherSoundIsDownOnlyWhileRecording) {
    enum class End { Stop, FailedStop, Cancel, ShutDown };
    for (const End end : {End::Stop, End::FailedStop, End::Cancel, End::ShutDown}) {
        SCOPED_TRACE(static_cast<int>(end));
        Rig rig;
        rig.load();
        EXPECT_FALSE(rig.sound->ducked);
        rig.engine->toggle();
        EXPECT_TRUE(rig.sound->becomes(true));
        ASSERT_TRUE(rig.mic->feed(std::vector<float>(4000, 0.1f)));
        EXPECT_TRUE(rig.sound->ducked);
        switch (end) {
            case End::Stop:
                rig.tap_after(1.0);
                break;
            case End::FailedStop:
                rig.mic->stop_error = "device vanished";
                rig.tap_after(1.0);
                break;
            case End::Cancel:
                rig.engine->cancel();
                break;
            case End::ShutDown:
                rig.engine.reset();
                // The engine is gone only once the sound is back.
                EXPECT_FALSE(rig.sound->ducked);
                EXPECT_EQ(rig.sound->seen().back(), "restore");
                break;
        }
        EXPECT_TRUE(rig.sound->becomes(false));
        EXPECT_EQ(rig.sound->ducks, 1);
        if (rig.engine) {
            ASSERT_TRUE(rig.idle());
        }
    }

    // The engine's end carries out every call asked for: a duck asked wrongly shows here.
    Rig failed;
    failed.load();
    failed.mic->start_error = "Invalid device";
    failed.engine->toggle();
    failed.engine.reset();
    EXPECT_EQ(failed.sound->ducks, 0) << "a recording that never started";

    Rig off(Json{{"duck_audio", false}});
    off.load();
    off.engine->toggle();
    off.tap_after(1.0);
    ASSERT_TRUE(off.idle());
    off.engine.reset();
    EXPECT_EQ(off.sound->ducks, 0) << "the setting is off";
}

// A sound server that takes its time to answer holds up neither the tap that starts a
// recording nor the one that stops it; other sound still goes down and comes back, in
// that order, once it answers.
TEST(RecordingControl, ASlowSoundServerDoesNotHoldUpATap) {
    Rig rig;
    auto server = std::make_shared<Gate>();
    rig.sound->slow = server;
    rig.load();
    // A tap on a thread of its own; false when it has not returned within 5 s (then the
    // server answers, so that the tap ends).
    auto quick_tap = [&] {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> returned = done->get_future();
        std::thread tap([&rig, done] {
            rig.engine->toggle();
            done->set_value();
        });
        const bool quick = returned.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!quick) {
            server->open();
        }
        tap.join();
        return quick;
    };
    ASSERT_TRUE(quick_tap()) << "the start waited for the sound server";
    EXPECT_TRUE(rig.engine->recording());
    ASSERT_TRUE(server->wait_for_waiters(1)) << "other sound is being turned down";
    rig.advance(1.0);
    ASSERT_TRUE(quick_tap()) << "the stop waited for the sound server";
    EXPECT_FALSE(rig.engine->recording());
    EXPECT_THAT(rig.sound->seen(), IsEmpty()) << "the server has not answered yet";
    server->open();
    ASSERT_TRUE(rig.sound->made(2));
    EXPECT_THAT(rig.sound->seen(), ElementsAre("duck", "restore"));
    EXPECT_FALSE(rig.sound->ducked);
    ASSERT_TRUE(rig.idle());
}

TEST(RecordingControl, TonesFollowTheSoundsSetting) {
    for (const bool sounds : {true, false}) {
        SCOPED_TRACE(sounds);
        Rig rig(Json{{"sounds", sounds}});
        rig.load();
        rig.engine->toggle();
        rig.tap_after(1.0);
        ASSERT_TRUE(rig.idle());
        if (sounds) {
            ASSERT_EQ(rig.speaker->count(), 2u);
            // The higher tone marks the start, the lower one the end.
            EXPECT_EQ(rig.speaker->played[0], beep_samples(880));
            EXPECT_EQ(rig.speaker->played[1], beep_samples(660));
        } else {
            EXPECT_EQ(rig.speaker->count(), 0u);
        }
        EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done", "Transcribing...",
                                              "Didn't catch anything - try again"));
    }
}

TEST(RecordingControl, AToneThatCannotPlayIsIgnored) {
    Rig rig;
    rig.load();
    // Losing the tone costs nothing else: the recording goes on and no error text is posted.
    rig.speaker->fail = true;
    rig.engine->toggle();
    EXPECT_TRUE(rig.engine->recording());
    EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done"));
}

TEST(Beep, ToneSamples) {
    const auto s = beep_samples(880, 0.1);
    // 0.1 s at 16000 samples a second.
    ASSERT_EQ(s.size(), 1600u);
    for (std::size_t k : {0u, 1u, 7u, 800u, 1599u}) {
        const double t = static_cast<double>(k) / 16000.0;
        // Compared for exact equality, so the sine has to be computed in double and narrowed to
        // float only at the end.
        EXPECT_EQ(s[k], static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 880 * t)));
    }
    float peak = 0;
    for (float v : s) {
        peak = std::max(peak, std::abs(v));
    }
    // Sample 150 is 8.25 cycles in, right on a crest, so the sampled peak reaches the full 0.2.
    EXPECT_NEAR(peak, 0.2f, 1e-3);
    EXPECT_EQ(beep_samples(660, 0.25).size(), 4000u);
    // 0.00001 s is 0.16 of a sample, which gives an empty tone.
    EXPECT_EQ(beep_samples(660, 0.00001).size(), 0u);
}

TEST(Status, KindsGoToTheirMessages) {
    Rig rig;
    rig.engine->status(EngineState::Done, "a");
    rig.engine->model_status("b");
    const auto messages = rig.drain();
    ASSERT_EQ(messages.size(), 2u);
    // std::get throws when the message holds the other kind, so a text sent to the wrong place
    // fails here.
    EXPECT_EQ(std::get<StateMessage>(messages[0]).state, EngineState::Done);
    EXPECT_EQ(std::get<StateMessage>(messages[0]).text, "a");
    EXPECT_EQ(std::get<ModelMessage>(messages[1]).text, "b");
}

}  // namespace
}  // namespace vocarra::test
