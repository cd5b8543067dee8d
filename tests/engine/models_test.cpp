// Speech-model loads, the vocabulary hint and the cleanup model's start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/engine_fakes.h"
#include "tests/support/limited_wait.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(VocabularyHint, Table) {
    std::vector<std::string> seventy;
    for (int i = 0; i < 70; ++i) {
        seventy.push_back("w" + std::to_string(i));
        if (i % 10 == 0) {
            seventy.push_back("  ");  // blanks do not count towards the 60
        }
    }
    std::string first60;
    for (int i = 0; i < 60; ++i) {
        first60 += (i ? ", w" : "w") + std::to_string(i);
    }
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
        {{}, std::nullopt}, {{"", " ", "\t"}, std::nullopt},
        {{"Acme"}, "Acme"}, {{" Zed ", "", "x@y.com"}, " Zed , x@y.com"},
        {seventy, first60},
    };
    for (const auto& [vocab, hint] : cases) {
        EXPECT_EQ(vocabulary_hint(vocab), hint);
    }
}

TEST(LoadModels, SuccessInBothModes) {
    struct Case {
        std::string mode;
        int cleaner_loads;
        std::vector<std::string> models;
    };
    // A value other than fast or best is the default mode, best; letter case does not matter.
    for (const Case& c : {Case{"best", 1, {}}, Case{"fast", 0, {"Fastest mode (instant tidy-up)"}},
                          Case{"Best", 1, {}}, Case{"FAST", 0, {"Fastest mode (instant tidy-up)"}},
                          Case{"other", 1, {}}}) {
        SCOPED_TRACE(c.mode);
        Rig rig(Json{{"cleanup_mode", c.mode}, {"whisper_model", "tiny.en"}});
        EXPECT_FALSE(rig.engine->model_loaded());
        rig.engine->load_models();
        EXPECT_TRUE(rig.engine->model_loaded());
        EXPECT_THAT(rig.states(),
                    ElementsAre("Loading speech model...", "Idle - tap CTRL+ALT to talk"));
        EXPECT_EQ(rig.models, c.models);
        EXPECT_EQ(rig.cleaner->loads, c.cleaner_loads);
        EXPECT_THAT(rig.loader->loaded, ElementsAre("tiny.en"));
        EXPECT_EQ(rig.log_lines().back(), "Whisper loaded: tiny.en");
        // Every successful load in best mode loads the cleanup model once more.
        rig.engine->load_models();
        EXPECT_EQ(rig.cleaner->loads, 2 * c.cleaner_loads);
    }
}

TEST(LoadModels, TheStateLineFollowsTheDownloadAndThenSaysTheModelIsLoading) {
    Rig rig(Json{{"cleanup_mode", "fast"}, {"whisper_model", "tiny.en"}});
    // Nothing known yet, then steps faster than a few a second, to the whole file.
    rig.loader->download = {{0, std::nullopt},    {0, 0},
                            {0, 81000000},        {34000000, 81000000},
                            {80999999, 81000000}, {81000000, 81000000},
                            {81000000, 81000000}};
    rig.engine->load_models();
    EXPECT_THAT(
        rig.states(),
        ElementsAre("Loading speech model...", "Downloading speech model... 0% (0 of 81 MB)",
                    "Loading speech model...", "Idle - tap CTRL+ALT to talk"));
}

TEST(LoadModels, FailureKeepsTheEarlierModel) {
    Rig rig(Json{{"cleanup_mode", "fast"}});
    rig.loader->errors["base.en"] = "no connection";
    rig.engine->load_models();
    EXPECT_FALSE(rig.engine->model_loaded());
    EXPECT_THAT(rig.states(),
                ElementsAre("Loading speech model...", "Speech model failed: no connection"));
    EXPECT_THAT(rig.models, IsEmpty()) << "the cleanup side is not touched";
    EXPECT_EQ(rig.log_lines().back(), "Whisper failed: no connection");
    rig.engine->toggle();
    EXPECT_THAT(rig.states(), ElementsAre("Still loading - one sec..."));

    // Load another model, then fail a reload: dictation goes on with the earlier one.
    rig.settings.set("whisper_model", "tiny.en");
    rig.engine->load_models();
    rig.settings.set("whisper_model", "base.en");
    rig.engine->load_models();
    EXPECT_EQ(rig.states().back(), "Speech model failed: no connection");
    EXPECT_TRUE(rig.engine->model_loaded());
    rig.tap_after(1.0);
    EXPECT_TRUE(rig.engine->recording());
}

TEST(LoadModels, TheLastRequestedModelWinsOverlappingLoads) {
    // The first load (small.en) is slow and ends after the second (tiny.en): the engine
    // keeps the model that the settings name now.
    Rig rig;
    auto small = std::make_shared<RecogniserScript>();
    small->answer = [](std::span<const float>) { return "from small"; };
    auto tiny = std::make_shared<RecogniserScript>();
    tiny->answer = [](std::span<const float>) { return "from tiny"; };
    rig.loader->models["small.en"] = std::make_shared<FakeRecogniser>(small);
    rig.loader->models["tiny.en"] = std::make_shared<FakeRecogniser>(tiny);
    auto gate = std::make_shared<Gate>();
    rig.loader->gates["small.en"] = gate;

    rig.settings.set("whisper_model", "small.en");
    LimitedThread slow([&] { rig.engine->load_models(); });
    ASSERT_TRUE(gate->wait_for_waiters(1));
    rig.settings.set("whisper_model", "tiny.en");
    rig.engine->load_models();
    gate->open();
    slow.join("the slow load of small.en");
    const auto states = rig.states();
    EXPECT_EQ(states.back(), "Idle - tap CTRL+ALT to talk");

    rig.engine->toggle();
    rig.mic->feed(tone(16000));
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "from tiny");
}

TEST(LoadModels, AModelReplacedMidTranscriptionLivesUntilItEnds) {
    Rig rig;
    auto alive = std::make_shared<std::atomic<int>>(0);
    auto first = std::make_shared<RecogniserScript>();
    auto gate = std::make_shared<Gate>();
    first->answer = [gate, alive](std::span<const float>) {
        gate->hold();
        return std::string(*alive > 0 ? "old model alive" : "old model gone");
    };
    rig.loader->models["base.en"] = std::make_shared<FakeRecogniser>(first, alive);
    rig.load();
    rig.loader->models.clear();  // the next load gives a fresh model

    rig.engine->toggle();
    rig.mic->feed(tone(16000));
    rig.tap_after(1.0);
    ASSERT_TRUE(gate->wait_for_waiters(1));
    rig.engine->load_models();  // replaces the model while it transcribes
    gate->open();
    ASSERT_TRUE(rig.idle());
    rig.states();
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "old model alive");
    EXPECT_EQ(*alive, 0) << "released after its last transcription";
}

TEST(Transcribe, TheHintGoesToTheRecogniser) {
    Rig rig(Json{{"vocab", {" ", "Acme", " Zed "}}});
    rig.loader->recogniser->answer = [](std::span<const float>) { return "x"; };
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(16000));
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    rig.settings.set("vocab", Json::array());
    rig.tap_after(1.0);
    rig.mic->feed(tone(16000));
    rig.tap_after(1.0);
    ASSERT_TRUE(rig.idle());
    EXPECT_THAT(rig.loader->recogniser->hints,
                ElementsAre(std::optional<std::string>("Acme,  Zed "), std::nullopt));
}

TEST(EnsureCleaner, StartsALoadOnlyWhenNeeded) {
    struct Case {
        std::string mode;
        bool ready;
        bool failed;
        int loads;
    };
    const std::vector<Case> cases = {
        {"best", false, false, 1},
        {"best", true, false, 0},
        {"best", false, true, 0},
        {"fast", false, false, 0},
    };
    for (const auto& c : cases) {
        Rig rig(Json{{"cleanup_mode", c.mode}});
        rig.cleaner->ready = c.ready;
        rig.cleaner->failed = c.failed;
        rig.engine->ensure_cleaner();
        EXPECT_EQ(rig.cleaner->loads, c.loads) << c.mode << c.ready << c.failed;
    }
}

TEST(EnsureCleaner, CleanerStatusBecomesAModelMessage) {
    Rig rig;
    rig.cleaner->status("Loading cleanup model...");
    rig.states();
    EXPECT_THAT(rig.models, ElementsAre("Loading cleanup model..."));
}

}  // namespace
}  // namespace vocarra::test
