#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>

#include "core/settings.h"
#include "tests/support/limited_wait.h"
#include "tests/support/log_capture.h"

namespace vocarra {
namespace {

TEST(Settings, DefaultsInFileOrder) {
    Settings s;
    EXPECT_EQ(s.hotkey(), "ctrl+alt");
    EXPECT_EQ(s.mic(), std::nullopt);
    EXPECT_EQ(s.cleanup_mode(), CleanupMode::Best);
    EXPECT_EQ(s.whisper_model(), "base.en");
    EXPECT_TRUE(s.sounds());
    EXPECT_FALSE(s.start_minimized());
    EXPECT_TRUE(s.vocab().empty());
    EXPECT_TRUE(s.replacements().empty());
    EXPECT_FALSE(s.disclaimer_accepted());
    EXPECT_EQ(DEFAULT_SETTINGS().begin().key(), "hotkey");
}

TEST(Settings, WrongTypesReadAsTheKeysDefaultButStayStored) {
    Json stored = DEFAULT_SETTINGS();
    stored["hotkey"] = 5;
    stored["mic"] = "USB";
    stored["cleanup_mode"] = nullptr;
    stored["sounds"] = "yes";
    stored["vocab"] = Json::array({"Mira", 3, "acme.io"});
    stored["replacements"] = Json::array({Json::array({"a", "b"}), "x", Json::array({"only"}),
                                          Json::array({"n", 1}), Json::array({"c", "d", "e"})});
    Settings s(stored);
    EXPECT_EQ(s.hotkey(), "ctrl+alt");
    EXPECT_EQ(s.mic(), std::nullopt);
    EXPECT_EQ(s.cleanup_mode(), CleanupMode::Best);
    EXPECT_TRUE(s.sounds());
    EXPECT_EQ(s.vocab(), (std::vector<std::string>{"Mira", "acme.io"}));
    EXPECT_EQ(s.replacements(), (std::vector<Replacement>{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ((*s.snapshot())["hotkey"], 5);
}

// Turning other sound down is on unless stored as false, and never part of the first file.
TEST(Settings, DuckAudioIsOnUnlessStoredFalse) {
    EXPECT_FALSE(DEFAULT_SETTINGS().contains("duck_audio"));
    const struct {
        Json stored;
        bool want;
    } cases[] = {{Json(), true}, {Json(false), false}, {Json(true), true}, {Json("no"), true}};
    for (const auto& c : cases) {
        Json record = DEFAULT_SETTINGS();
        if (!c.stored.is_null()) {
            record["duck_audio"] = c.stored;
        }
        EXPECT_EQ(Settings(record).duck_audio(), c.want) << c.stored.dump();
    }
    Settings s;
    s.edit([](Settings::Edit& e) { e.duck_audio(false); });
    EXPECT_FALSE(s.duck_audio());
    EXPECT_EQ(std::prev(s.snapshot()->end()).key(), "duck_audio");  // after the nine keys
}

TEST(Settings, CleanupModeIsReadWithoutRegardToCaseAndUnknownValuesAreBest) {
    struct Case {
        Json stored;
        CleanupMode mode;
    };
    const std::vector<Case> cases = {
        {"best", CleanupMode::Best},
        {"fast", CleanupMode::Fast},
        {"Best", CleanupMode::Best},
        {"FAST", CleanupMode::Fast},
        {"turbo", CleanupMode::Best},
        {" fast", CleanupMode::Best},
        {"", CleanupMode::Best},
        {1, CleanupMode::Best},
        {Json::array({"fast"}), CleanupMode::Best},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Json stored = DEFAULT_SETTINGS();
        stored["cleanup_mode"] = c.stored;
        Settings s(stored);
        EXPECT_EQ(s.cleanup_mode(), c.mode);
        EXPECT_EQ((*s.snapshot())["cleanup_mode"], c.stored);  // kept as written
    }
    Json without = DEFAULT_SETTINGS();
    without.erase("cleanup_mode");
    EXPECT_EQ(Settings(without).cleanup_mode(), CleanupMode::Best);
    EXPECT_STREQ(cleanup_mode_text(CleanupMode::Fast), "fast");
    EXPECT_STREQ(cleanup_mode_text(CleanupMode::Best), "best");
}

// The window's saves, as the settings file gets them: each key in the form and at the
// place it had, the keys not written and the further stored keys as they were.
TEST(SettingsEdit, WritesTheFileFormInPlace) {
    Json stored = DEFAULT_SETTINGS();
    stored["hotkey"] = 5;  // a hand edit of the wrong type, replaced by the save
    stored["disclaimer_accepted"] = true;
    stored["paste_keys"] = {{"XTerm", "ctrl+shift+v"}};
    Settings s(stored);
    s.edit([](Settings::Edit& e) {
        e.hotkey("f9")
            .mic(3)
            .cleanup_mode(CleanupMode::Fast)
            .whisper_model("large-v3")
            .sounds(false)
            .start_minimized(true);
    });
    s.edit([](Settings::Edit& e) {
        e.vocab({"Mira Voss", "acme.io"}).replacements({{"mira voss", "Mira Voss"}});
    });
    EXPECT_EQ(
        dump_json(*s.snapshot()),
        "{\r\n"
        " \"hotkey\": \"f9\",\r\n"
        " \"mic\": 3,\r\n"
        " \"cleanup_mode\": \"fast\",\r\n"
        " \"whisper_model\": \"large-v3\",\r\n"
        " \"sounds\": false,\r\n"
        " \"start_minimized\": true,\r\n"
        " \"vocab\": [\r\n  \"Mira Voss\",\r\n  \"acme.io\"\r\n ],\r\n"
        " \"replacements\": [\r\n  [\r\n   \"mira voss\",\r\n   \"Mira Voss\"\r\n  ]\r\n ],\r\n"
        " \"disclaimer_accepted\": true,\r\n"
        " \"paste_keys\": {\r\n  \"XTerm\": \"ctrl+shift+v\"\r\n }\r\n"
        "}");

    // An empty hotkey field saves the default; no microphone is the system's own.
    s.edit([](Settings::Edit& e) { e.hotkey("").mic(std::nullopt); });
    EXPECT_EQ((*s.snapshot())["hotkey"], std::string(DEFAULT_HOTKEY));
    EXPECT_TRUE((*s.snapshot())["mic"].is_null());
    EXPECT_EQ(s.hotkey(), "ctrl+alt");
}

// A first start, agreed to: the eleven lines every new user's file has.
TEST(SettingsEdit, TheAgreementOfANewUser) {
    Settings s;
    s.edit([](Settings::Edit& e) { e.disclaimer_accepted(true); });
    EXPECT_EQ(dump_json(*s.snapshot()),
              "{\r\n"
              " \"hotkey\": \"ctrl+alt\",\r\n"
              " \"mic\": null,\r\n"
              " \"cleanup_mode\": \"best\",\r\n"
              " \"whisper_model\": \"base.en\",\r\n"
              " \"sounds\": true,\r\n"
              " \"start_minimized\": false,\r\n"
              " \"vocab\": [],\r\n"
              " \"replacements\": [],\r\n"
              " \"disclaimer_accepted\": true\r\n"
              "}");
}

// Enter after pasting is stored only once the user turns it on: a file whose switch keeps
// its default keeps its bytes, and the key comes after the others, staying once written.
TEST(SettingsEdit, EnterAfterPasteIsWrittenOnlyOnceChangedAfterTheOtherKeys) {
    Settings s;
    s.edit([](Settings::Edit& e) { e.disclaimer_accepted(true).enter_after_paste(false); });
    const std::string first = dump_json(*s.snapshot());
    EXPECT_EQ(first.find("enter_after_paste"), std::string::npos) << first;
    EXPECT_FALSE(s.enter_after_paste());

    s.edit([](Settings::Edit& e) { e.enter_after_paste(true); });
    EXPECT_TRUE(s.enter_after_paste());
    const std::string on = dump_json(*s.snapshot());
    EXPECT_EQ(on, first.substr(0, first.size() - 3) + ",\r\n \"enter_after_paste\": true\r\n}");

    s.edit([](Settings::Edit& e) { e.enter_after_paste(false); });
    EXPECT_FALSE(s.enter_after_paste());
    EXPECT_EQ((*s.snapshot())["enter_after_paste"], false) << "turned off again, it stays stored";
}

// The per-window entries are only ever set by hand, and read like the paste keys.
TEST(Settings, EnterAfterPastePerWindowIsReadWhenSetByHand) {
    EXPECT_TRUE(Settings().enter_after_paste_for().empty());
    Json stored = DEFAULT_SETTINGS();
    stored["enter_after_paste_for"] = {{"XTerm", true}, {"firefox", false}, {"bad", "yes"}};
    EXPECT_EQ(Settings(stored).enter_after_paste_for(),
              (std::map<std::string, bool>{{"XTerm", true}, {"firefox", false}}));
    stored["enter_after_paste_for"] = "xterm";
    EXPECT_TRUE(Settings(stored).enter_after_paste_for().empty());
}

TEST(Settings, MicIndex) {
    Settings s;
    s.set("mic", 3);
    EXPECT_EQ(s.mic(), 3);
    s.set("mic", nullptr);
    EXPECT_EQ(s.mic(), std::nullopt);
}

TEST(Settings, ReadersSeeWholeRecordsWhileTheWriterReplacesThem) {
    Settings s;
    std::atomic<bool> stop{false};
    test::LimitedThread reader([&] {
        while (!stop.load()) {
            auto rec = s.snapshot();
            // Each record is written whole: the two keys always agree.
            ASSERT_EQ((*rec)["hotkey"] == "f8", (*rec)["whisper_model"] == "tiny.en");
            (void)s.vocab();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Json next = *s.snapshot();
        const bool odd = i % 2 == 1;
        next["hotkey"] = odd ? "f8" : "ctrl+alt";
        next["whisper_model"] = odd ? "tiny.en" : "base.en";
        next["vocab"] = Json::array({std::to_string(i)});
        s.replace(std::move(next));
    }
    stop = true;
    reader.join("the reader of snapshots");
}

// Paste keys are only ever set by hand: the defaults have none, and what is stored is read
// as it stands (entries that are not texts left out).
TEST(Settings, PasteKeysAreReadWhenSetByHandAndNeverAddedByDefault) {
    EXPECT_FALSE(DEFAULT_SETTINGS().contains("paste_keys"));
    EXPECT_TRUE(Settings().paste_keys().empty());

    Json stored = DEFAULT_SETTINGS();
    stored["paste_keys"] = {{"XTerm", "ctrl+shift+v"}, {"mintty", "shift+insert"}, {"bad", 3}};
    EXPECT_EQ(Settings(stored).paste_keys(),
              (std::map<std::string, std::string>{{"XTerm", "ctrl+shift+v"},
                                                  {"mintty", "shift+insert"}}));
    stored["paste_keys"] = "xterm";
    EXPECT_TRUE(Settings(stored).paste_keys().empty());
}

}  // namespace
}  // namespace vocarra

namespace vocarra {
namespace {

std::vector<std::string> codes(const std::vector<Language>& languages) {
    std::vector<std::string> out;
    for (const Language& l : languages) {
        out.push_back(l.code);
    }
    return out;
}

// The languages are stored only once the user speaks others than English alone: the first
// file keeps its bytes, and the key comes after the others, staying once written.
TEST(SettingsEdit, LanguagesAreWrittenOnlyOnceChangedAfterTheOtherKeys) {
    Settings s;
    s.edit([](Settings::Edit& e) { e.disclaimer_accepted(true).languages({ENGLISH}); });
    const std::string first = dump_json(*s.snapshot());
    EXPECT_EQ(first.find("languages"), std::string::npos) << first;
    s.edit([](Settings::Edit& e) { e.languages({}); });
    EXPECT_EQ(dump_json(*s.snapshot()), first) << "nothing chosen is English alone";
    EXPECT_EQ(codes(s.languages()), std::vector<std::string>{"en"});

    s.edit([](Settings::Edit& e) { e.languages({ENGLISH, Language{"de"}}); });
    EXPECT_EQ(dump_json(*s.snapshot()),
              first.substr(0, first.size() - 3) +
                  ",\r\n \"languages\": [\r\n  \"en\",\r\n  \"de\"\r\n ]\r\n}");
    EXPECT_EQ(codes(Settings(*s.snapshot()).languages()), (std::vector<std::string>{"en", "de"}));

    s.edit([](Settings::Edit& e) { e.languages({ENGLISH}); });
    EXPECT_EQ((*s.snapshot())["languages"], Json::array({"en"})) << "back to English, it stays";
}

// A hand-edited value never stops the program: the known codes stay, English stands in
// for nothing usable, and the log says what was wrong, once per record.
TEST(Settings, BadLanguagesFallBackToEnglishAndAreLogged) {
    struct Case {
        Json stored;
        std::vector<std::string> want;
        const char* logged;  // nullptr: nothing
    };
    const std::vector<Case> cases = {
        {Json::array({"de"}), {"de"}, nullptr},
        {Json::array({"de", "fr", "de"}), {"de", "fr"}, nullptr},
        {"de", {"en"}, "Settings: languages is not a list of language codes - English used"},
        {Json::object({{"de", true}}),
         {"en"},
         "Settings: languages is not a list of language codes - English used"},
        {Json::array(), {"en"}, "Settings: languages is an empty list - English used"},
        {Json::array({"xx", 3}),
         {"en"},
         "Settings: languages has codes the speech models do not know: \"xx\", 3 - English used"},
        {Json::array({"DE", "yue"}),
         {"en"},
         "Settings: languages has codes the speech models do not know: \"DE\", \"yue\" - "
         "English used"},
        {Json::array({"xx", "it"}),
         {"it"},
         "Settings: languages has codes the speech models do not know: \"xx\""},
        {nullptr, {"en"}, "Settings: languages is not a list of language codes - English used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        test::LogCapture log;
        Json record = DEFAULT_SETTINGS();
        record["languages"] = c.stored;
        const Settings s(record);
        EXPECT_EQ(codes(s.languages()), c.want);
        EXPECT_EQ(codes(s.languages()), c.want);
        if (c.logged) {
            EXPECT_TRUE(log.has(c.logged)) << log.text();
            const std::string text = log.text();
            EXPECT_EQ(text.find("Settings: languages"), text.rfind("Settings: languages"))
                << "logged once: " << text;
        } else {
            EXPECT_EQ(log.text().find("languages"), std::string::npos) << log.text();
        }
    }
}

}  // namespace
}  // namespace vocarra
