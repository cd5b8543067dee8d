// The finishing run: texts, timings, the record and its failure rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "engine/typing/clipboard_typist.h"
#include "engine/typing/no_clipboard.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/restore_tracker.h"
#include "tests/typing/typing_fakes.h"
#include "text/text.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One dictation whose tail the recogniser hears as `heard`, taking `transcribe_seconds`
// of clock time (and the cleaner `clean_seconds`).
void dictate(Rig& rig, const std::string& heard, double transcribe_seconds = 0.0) {
    // The answer stays installed after this function returns, so it copies the text and the
    // seconds and refers only to the rig, which must outlive it. Moving the clock inside the
    // answer puts the whole delay within the transcription, so it shows up in the "Heard", "total"
    // and "Done" times.
    rig.loader->recogniser->answer = [&rig, heard, transcribe_seconds](std::span<const float>) {
        rig.advance(transcribe_seconds);
        return heard;
    };
    rig.engine->toggle();
    rig.mic->feed(tone(16000), 1000);
    rig.tap_after(1.0);
    // A failed ASSERT here leaves only this helper; the calling test runs on. That is why callers
    // assert the size of the record list again before they index into it.
    ASSERT_TRUE(rig.idle());
}

TEST(OneDecimal, CorrectRounding) {
    // The cases pin rounding of the exact binary value, with true ties going to the even digit.
    // 0.25 and 1.25 are exact ties and give 0.2 and 1.2; 0.05 is stored slightly above its decimal
    // value and gives 0.1; 0.35 and 1.45 are stored slightly below theirs and give 0.3 and 1.4.
    // Adding a half and cutting off would fail on 0.25. 9.96 checks the carry into a new digit.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"},  {0.04, "0.0"}, {0.05, "0.1"},  {0.25, "0.2"},  {0.35, "0.3"},
        {1.45, "1.4"}, {1.25, "1.2"}, {2.675, "2.7"}, {9.96, "10.0"}, {123.456, "123.5"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(one_decimal(value), text) << value;
    }
}

TEST(Finish, FastModeTextsLogAndRecord) {
    Rig rig(Json{{"cleanup_mode", "fast"}, {"hotkey", "ctrl+shift"}});
    rig.load();
    rig.engine->toggle();
    // Takes the texts posted so far, so the "Listening" text of the first tap is gone and the list
    // checked below starts at "Transcribing...".
    rig.states();
    rig.loader->recogniser->answer = [&rig](std::span<const float>) {
        // 1.26 is chosen so that rounding shows: the state line, both log lines and the record
        // must all say 1.3.
        rig.advance(1.26);
        return "um so this is a test";
    };
    rig.mic->feed(tone(16000), 1000);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());

    EXPECT_THAT(rig.states(), ElementsAre("Transcribing...", "Cleaning up...", "Typing...",
                                          "Done in 1.3s - tap CTRL+SHIFT to talk again"));
    const std::string expected = "So this is a test.";
    EXPECT_THAT(rig.typist->typed, ElementsAre(expected));
    ASSERT_EQ(rig.records.size(), 1u);
    const HistoryEntry& r = rig.records[0];
    EXPECT_TRUE(std::regex_match(r.time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << r.time;
    EXPECT_EQ(r.raw, "um so this is a test");
    EXPECT_EQ(r.clean, expected);
    // This compares doubles exactly, so the record has to hold the rounded 1.3 and not the 1.26
    // that passed on the clock.
    EXPECT_EQ(r.seconds, 1.3);
    EXPECT_EQ(r.mode, CleanupMode::Fast);

    const auto lines = rig.log_lines();
    // The log line has the filler "um" and no capital, since it is written from the text as heard
    // and not from the cleaned one.
    EXPECT_THAT(lines, testing::Contains("Heard (1.3s): um so this is a test"));
    EXPECT_THAT(lines, testing::Contains("Cleaned in 0.0s, total 1.3s"));
    // The fast mode does its cleanup by rules alone; the model's cleaner must not have been called
    // at all.
    EXPECT_TRUE(rig.cleaner->cleaned.empty());
}

// Sets the time zone for one test; the old one comes back at the end.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable is changed.
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the exact earlier state: a variable that was set gets its old value, one that was
    // absent is removed again. The tzset call is needed in both cases so that the C library takes
    // up the change. The environment belongs to the whole process, so later tests would otherwise
    // run in this zone.
    ~ScopedTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would have a destructor of its own and would restore the zone while the first object
    // is still in use.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    // Empty means TZ was not set at all, which is not the same as being set to an empty string.
    std::optional<std::string> old_;
};

TEST(Finish, DurationsIgnoreCalendarStepsAndTheRecordHasTheLocalCalendarTime) {
    // Five hours behind UTC all year, so the local time differs from UTC.
    ScopedTimeZone zone("EST+5");
    Rig rig;
    rig.load();
    rig.loader->recogniser->answer = [&rig](std::span<const float>) {
        // The two clocks are moved apart on purpose. A duration taken from the calendar clock
        // would include the step of -3600 seconds and come out negative, while the steady one
        // still gives 1.26, shown as 1.3.
        rig.advance(1.26);
        rig.step_wall(-3600);  // the calendar clock is set back during the run
        return "hello there";
    };
    rig.engine->toggle();
    rig.mic->feed(tone(16000), 1000);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());

    EXPECT_EQ(rig.states().back(), "Done in 1.3s - tap CTRL+ALT to talk again");
    const auto lines = rig.log_lines();
    EXPECT_THAT(lines, testing::Contains("Heard (1.3s): hello there"));
    EXPECT_THAT(lines, testing::Contains("Cleaned in 0.0s, total 1.3s"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].seconds, 1.3);
    // The rig's calendar starts at 2026-06-15 12:00:00 UTC; set back an hour, that is
    // 06:00 in a zone five hours behind.
    EXPECT_EQ(rig.records[0].time, "2026-06-15T06:00:00");
}

TEST(Finish, ModeChoosesTheCleanerAndTheRecordSaysTheModeUsed) {
    struct Case {
        // Held as Json and not as a string, so that null can be stored as the mode too.
        Json mode;
        bool uses_model;
        CleanupMode recorded;
    };
    constexpr CleanupMode BEST = CleanupMode::Best;
    constexpr CleanupMode FAST = CleanupMode::Fast;
    const std::vector<Case> cases = {
        {"best", true, BEST},  {"fast", false, FAST},
        {"BEST", true, BEST},                          // hand-edited: read without regard to case
        {"Fast", false, FAST}, {"turbo", true, BEST},  // unknown: the default mode
        {nullptr, true, BEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.dump());
        Rig rig(Json{{"cleanup_mode", c.mode}, {"vocab", {"Acme", "Zed"}}});
        rig.load();
        dictate(rig, "hello there");
        rig.states();
        ASSERT_EQ(rig.records.size(), 1u);
        EXPECT_EQ(rig.records[0].mode, c.recorded);
        // The two cleanups leave different marks on the same words: the fake cleaner wraps its
        // input in angle brackets, the rules add a capital and a full stop. The recorded text
        // therefore proves which one ran, independently of the recorded mode.
        if (c.uses_model) {
            ASSERT_EQ(rig.cleaner->cleaned.size(), 1u);
            EXPECT_EQ(rig.cleaner->cleaned[0].first, "hello there");
            EXPECT_THAT(rig.cleaner->cleaned[0].second, ElementsAre("Acme", "Zed"));
            EXPECT_EQ(rig.records[0].clean, "<hello there>");
        } else {
            EXPECT_TRUE(rig.cleaner->cleaned.empty());
            EXPECT_EQ(rig.records[0].clean, "Hello there.");
        }
    }
}

TEST(Finish, CorrectionsAndAddressesApplyBeforeAndAfterTheCleanup) {
    Rig rig(Json{{"cleanup_mode", "best"},
                 {"replacements", Json::array({Json::array({"teh", "the"})})}});
    // The cleaner brings the misspelling back on purpose, so that the pass after the cleanup has
    // something of its own to correct.
    rig.cleaner->answer = [](const std::string& raw) { return raw + " and teh end"; };
    rig.load();
    const std::string heard = "teh mail is john at example dot com";
    dictate(rig, heard);
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    // Both rules act before the cleanup: "teh" becomes "the", and "john at example dot com"
    // becomes the written address. The record's raw text is thus the corrected one, not the words
    // as heard.
    const std::string raw = "the mail is john@example.com";
    EXPECT_EQ(rig.records[0].raw, raw);
    ASSERT_EQ(rig.cleaner->cleaned.size(), 1u);
    EXPECT_EQ(rig.cleaner->cleaned[0].first, raw) << "the cleaner gets the corrected text";
    // The second pass sees the cleaner's output.
    EXPECT_EQ(rig.records[0].clean, "the mail is john@example.com and the end");
    // The log shows the text as heard.
    EXPECT_THAT(rig.log_lines(), testing::Contains("Heard (0.0s): " + heard));
}

// An empty answer from the cleaner is taken as its result: it is neither replaced by the raw text
// nor treated as nothing heard. The typist still gets one call, with an empty string.
TEST(Finish, AnEmptyCleanupIsStillTypedAndRecorded) {
    Rig rig(Json{{"cleanup_mode", "best"}});
    rig.cleaner->answer = [](const std::string&) { return std::string(); };
    rig.load();
    dictate(rig, "uh");
    rig.states();
    EXPECT_THAT(rig.typist->typed, ElementsAre(""));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].clean, "");
}

TEST(Finish, HeardLogLineKeepsTheFirst100Characters) {
    Rig rig;
    rig.load();
    std::string heard;
    for (int i = 0; i < 30; ++i) {
        heard += "é" + std::to_string(i % 10) + " ";  // multi-byte characters
    }
    while (!heard.empty() && heard.back() == ' ') {
        heard.pop_back();
    }
    dictate(rig, heard);
    std::string first100;
    {
        // 100 characters: count code points.
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < heard.size() && count < 100) {
            i += (static_cast<unsigned char>(heard[i]) >= 0xC0) ? 2 : 1;
            ++count;
        }
        first100 = heard.substr(0, i);
    }
    EXPECT_THAT(rig.log_lines(), testing::Contains("Heard (0.0s): " + first100));
}

TEST(Finish, TailFailureFallsBackToTheChunkTexts) {
    Rig rig;
    rig.load();
    rig.loader->recogniser->answer = [](std::span<const float> a) -> std::string {
        // A chunk is told from the tail by its length: silence is cut at 96800 samples. Input of
        // any other length makes the recogniser throw.
        if (a.size() == 96800) {
            return "chunk words";
        }
        throw std::runtime_error("tail broke");
    };
    rig.engine->toggle();
    // 144000 samples in all: one chunk of 96800 is cut while recording, and the 47200 left are too
    // few for a second, so they go to the tail, which fails.
    rig.mic->feed(std::vector<float>(128000 + 16000, 0.0f), 800);
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "chunk words");
    EXPECT_THAT(rig.log_lines(), testing::Contains("Transcribe error: tail broke"));

    // No chunk texts either: nothing heard.
    rig.tap_after(1.0);
    // One second's worth of tone is too short for a chunk to be cut, so this recording has only
    // its tail, and that throws as before.
    rig.mic->feed(tone(16000));
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done", "Transcribing...",
                                          "Didn't catch anything - try again"));
    EXPECT_EQ(rig.log_lines().back(), "Nothing heard");
}

TEST(Finish, BlankTextsCountAsNothingHeard) {
    Rig rig;
    rig.load();
    // Spaces alone must end the run before the cleanup, or a blank text would be typed and put
    // into History.
    dictate(rig, "   ");
    EXPECT_THAT(rig.states(), testing::Contains("Didn't catch anything - try again"));
    EXPECT_EQ(rig.typist->count(), 0u);
    EXPECT_TRUE(rig.records.empty());
}

// Each state text is posted with its state, whatever its words: the window colours from it.
TEST(Finish, EveryStateTextComesWithItsState) {
    using S = EngineState;
    struct Case {
        std::string name;
        std::function<void(Rig&)> run;
        std::vector<S> kinds;
    };
    const std::vector<Case> cases = {
        {"a model load", [](Rig& r) { r.engine->load_models(); }, {S::Working, S::Idle}},
        {"a failed model load",
         [](Rig& r) {
             r.loader->errors["base.en"] = "broken";
             r.engine->load_models();
         },
         {S::Working, S::Error}},
        {"a tap while loading", [](Rig& r) { r.engine->toggle(); }, {S::Working}},
        {"a dictation",
         [](Rig& r) {
             // The expected kinds start at Listening, so those of this load are not among them;
             // the cases that test loading call the engine directly instead. The three Working
             // states that follow are "Transcribing...", "Cleaning up..." and "Typing...".
             r.load();
             dictate(r, "hello");
         },
         {S::Listening, S::Working, S::Working, S::Working, S::Done}},
        {"nothing heard",
         [](Rig& r) {
             r.load();
             dictate(r, " ");
         },
         {S::Listening, S::Working, S::Error}},
        {"a failed paste",
         [](Rig& r) {
             r.load();
             r.typist->error = "clipboard locked";
             dictate(r, "hello");
         },
         {S::Listening, S::Working, S::Working, S::Working, S::Error}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Json{{"cleanup_mode", "fast"}});
        c.run(rig);
        // Taken before the kinds are compared, since the posted messages have to be collected
        // first; the texts themselves serve only to explain a failure.
        const std::vector<std::string> texts = rig.states();
        EXPECT_EQ(rig.kinds, c.kinds) << testing::PrintToString(texts);
    }
}

TEST(Finish, AFailedPasteKeepsTheDictationInHistoryAndSaysSo) {
    struct Case {
        std::string name;
        bool with_typist;
        std::function<void(Rig&)> break_paste;
        // The reason expected in both the state line and the log. The thrown 42 is an int with no
        // message to read, so a general "unknown error" stands in for it.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the clipboard refuses", true, [](Rig& r) { r.typist->error = "clipboard locked"; },
         "clipboard locked"},
        {"not a standard exception", true,
         [](Rig& r) { r.typist->raise = std::make_exception_ptr(42); }, "unknown error"},
        {"nothing can paste", false, [](Rig&) {}, "No paste facility available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Json{{"cleanup_mode", "fast"}}, nullptr, c.with_typist);
        rig.load();
        c.break_paste(rig);
        dictate(rig, "hello there", 0.5);
        EXPECT_THAT(
            rig.states(),
            ElementsAre("Listening... tap again when done", "Transcribing...", "Cleaning up...",
                        "Typing...", "Couldn't paste - the text is in History (" + c.error + ")"));
        ASSERT_EQ(rig.records.size(), 1u) << "the dictation reaches History";
        EXPECT_EQ(rig.records[0].raw, "hello there");
        EXPECT_EQ(rig.records[0].clean, "Hello there.");
        EXPECT_EQ(rig.records[0].seconds, 0.5);
        EXPECT_THAT(rig.log_lines(), testing::Contains("Paste failed: " + c.error));

        if (c.with_typist) {
            // The engine goes on: the next dictation is pasted.
            rig.typist->error.reset();
            rig.typist->raise = nullptr;
            rig.advance(1.0);
            dictate(rig, "again");
            EXPECT_EQ(rig.states().back(), "Done in 0.0s - tap CTRL+ALT to talk again");
            EXPECT_EQ(rig.records.size(), 2u);
            // The list holds only the second text: the paste that failed left no entry.
            EXPECT_THAT(rig.typist->typed, ElementsAre("Again."));
        }
    }
}

TEST(Finish, APasteItsTargetNeverReadSaysTheTextIsOnTheClipboard) {
    Rig rig(Json{{"cleanup_mode", "fast"}});
    rig.load();
    dictate(rig, "hello there", 0.5);
    // The report comes after the run has ended, so "Done" has already been posted and the error
    // follows it as a further state. Nothing is taken back, and History keeps its single record.
    ASSERT_TRUE(rig.typist->report_not_landed()) << "the engine asked to hear of lost pastes";
    EXPECT_THAT(rig.states(),
                ElementsAre("Listening... tap again when done", "Transcribing...", "Cleaning up...",
                            "Typing...", "Done in 0.5s - tap CTRL+ALT to talk again",
                            "Couldn't paste - the text is on the clipboard and in History"));
    EXPECT_EQ(rig.kinds.back(), EngineState::Error);
    ASSERT_EQ(rig.records.size(), 1u) << "the dictation reaches History";
    EXPECT_EQ(rig.records[0].clean, "Hello there.");
}

// The real typist where no keys can be sent (no keyboard here, a desktop that did not allow
// typing): the dictation is left on the clipboard, not put back, and the state line says so;
// where it could not be put there either, the state line says it is in History alone.
TEST(Finish, WhenNothingCanTypeTheStateLineSaysWhereTheTextWasLeft) {
    using namespace std::chrono_literals;
    struct Case {
        std::string name;
        bool clipboard_refuses;
        bool no_clipboard;
        std::string clipboard_after;
        std::string state;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"the keys cannot be sent", false, false, "Hello there.", PASTE_LEFT_ON_CLIPBOARD,
         "Paste failed: no keyboard - left on the clipboard"},
        {"nor does the clipboard take the text", true, false, "old copy",
         "Couldn't paste - the text is in History (clipboard locked)",
         "Paste failed: clipboard locked"},
        {"no clipboard reachable either", false, true, "old copy",
         "Couldn't paste - the text is in History (no clipboard reachable on this desktop)",
         "Paste failed: no clipboard reachable on this desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clipboard = std::make_shared<test::FakeClipboard>("old copy");
        clipboard->fail_write(c.clipboard_refuses);
        auto keys = std::make_shared<test::FakeKeys>(*clipboard);
        // The keys fail in every case, so no paste can succeed; the cases differ only in whether
        // the text reaches the clipboard.
        keys->fail(true);
        auto restores = std::make_shared<test::RestoreTracker>();
        // With no clipboard reachable the typist is given the other object, and the fake one stays
        // unconnected to it, so it must still hold "old copy" at the end.
        std::shared_ptr<Clipboard> used = clipboard;
        if (c.no_clipboard) {
            used = std::make_shared<NoClipboard>();
        }
        Rig rig(Json{{"cleanup_mode", "fast"}}, nullptr, true, nullptr,
                std::make_unique<ClipboardTypist>(used, keys, TypingDelays{1ms, 1ms},
                                                  restores->starter()));
        rig.load();
        dictate(rig, "hello there", 0.5);
        EXPECT_THAT(rig.states(), ElementsAre("Listening... tap again when done", "Transcribing...",
                                              "Cleaning up...", "Typing...", c.state));
        EXPECT_EQ(rig.kinds.back(), EngineState::Error);
        ASSERT_EQ(rig.records.size(), 1u) << "the dictation reaches History";
        EXPECT_EQ(rig.records[0].clean, "Hello there.");
        EXPECT_EQ(restores->started(), 0) << "the old clipboard is not put back";
        EXPECT_EQ(clipboard->text(), c.clipboard_after);
        EXPECT_THAT(rig.log_lines(), testing::Contains(c.logged));
    }
}

// Enter after a confirmed paste: the setting, and the per-window entries set by hand,
// which win over it either way and match a window class in any letter case.
TEST(Finish, EnterAfterAPasteFollowsTheSettingAndTheWindowsOwnEntry) {
    struct Case {
        std::string name;
        Json settings;
        // A window may go by more than one class name, and an entry for either counts: "firefox"
        // matches here as the second name, after "Navigator".
        std::vector<std::string> window;
        std::string keys_after;
    };
    // "yes" is text and not a boolean, so the entry for "bad" is dropped and that window follows
    // the general setting.
    const Json per_window = {{"XTerm", true}, {"firefox", false}, {"bad", "yes"}};
    const std::vector<Case> cases = {
        {"off by default", Json::object(), {"zenity", "Zenity"}, ""},
        {"on", {{"enter_after_paste", true}}, {"zenity", "Zenity"}, "return"},
        {"a stored text is not on", {{"enter_after_paste", "true"}}, {"zenity"}, ""},
        {"on for a terminal only",
         {{"enter_after_paste_for", per_window}},
         {"xterm", "XTerm"},
         "return"},
        {"the terminal's entry, any letter case",
         {{"enter_after_paste_for", per_window}},
         {"XTERM"},
         "return"},
        {"other windows keep the setting (off)",
         {{"enter_after_paste_for", per_window}},
         {"zenity"},
         ""},
        {"off for one window while on",
         {{"enter_after_paste", true}, {"enter_after_paste_for", per_window}},
         {"Navigator", "firefox"},
         ""},
        {"an entry that is not true or false is left out",
         {{"enter_after_paste", true}, {"enter_after_paste_for", per_window}},
         {"bad"},
         "return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json stored = c.settings;
        stored["cleanup_mode"] = "fast";
        Rig rig(stored);
        rig.typist->window_classes = c.window;
        rig.load();
        dictate(rig, "hello there");
        rig.states();
        // One element for the one paste: an empty string means that no key followed it.
        EXPECT_THAT(rig.typist->keys_after, ElementsAre(c.keys_after));
    }
}

TEST(Finish, SettingsAreReadAtEachUse) {
    Rig rig(Json{{"cleanup_mode", "fast"}});
    rig.load();
    dictate(rig, "one");
    // No load comes between the two dictations, so the new mode can only take effect if the
    // finishing run reads the setting itself.
    rig.settings.set("cleanup_mode", "best");
    rig.settings.set("hotkey", "f9");
    // The first dictation took no clock time, so without this step the next tap would fall at the
    // same instant as the one that stopped it.
    rig.advance(1.0);
    dictate(rig, "two");
    rig.states();
    ASSERT_EQ(rig.records.size(), 2u);
    EXPECT_EQ(rig.records[1].mode, CleanupMode::Best);
    EXPECT_EQ(rig.records[1].clean, "<two>");
    EXPECT_THAT(rig.log_lines(), testing::Not(testing::Contains(HasSubstr("Hotkey"))));
}

}  // namespace
}  // namespace vocarra::test
