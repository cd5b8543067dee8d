/*
 * Checks the table of model files and the lookups built on it. A size setting and the chosen
 * languages lead to a file in steps: speech_family() reduces the languages to a family,
 * speech_model_name() turns setting and family into a row name, and speech_model() finds that row.
 * A name without a speech row passes through the middle step unchanged and makes the last one
 * throw std::invalid_argument.
 */
#include "core/model_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "core/settings.h"

namespace vocarra {
namespace {

using ::testing::ElementsAre;

// Keeps the order of the rows, so callers can check the order along with the names.
std::vector<std::string> names(const std::vector<ModelFile>& rows) {
    std::vector<std::string> out;
    for (const ModelFile& m : rows) {
        out.emplace_back(m.name);
    }
    return out;
}

TEST(ModelFiles, TheSettingsPageOffersFourSizesOfEachFamilyInOrder) {
    EXPECT_THAT(names(speech_models(SpeechFamily::english)),
                ElementsAre("tiny.en", "base.en", "small.en", "medium.en"));
    EXPECT_THAT(names(speech_models(SpeechFamily::multilingual)),
                ElementsAre("tiny", "base", "small", "medium"));
    EXPECT_EQ(speech_model("base").file, "ggml-base-q8_0.bin");
    EXPECT_EQ(speech_model("small").repo, "ggerganov/whisper.cpp");
    EXPECT_EQ(speech_model("base.en").file, "ggml-base.en-q8_0.bin");
    EXPECT_EQ(speech_model("medium.en").repo, "ggerganov/whisper.cpp");
    EXPECT_EQ(voice_filter_model().file, "ggml-silero-v5.1.2.bin");
    EXPECT_EQ(cleanup_model().file, "qwen2.5-1.5b-instruct-q4_k_m.gguf");
    EXPECT_EQ(cleanup_model().magic, "GGUF");
}

TEST(ModelFiles, TheDefaultSpeechModelIsARowAndTheSettingsDefault) {
    // The lookup throws for a name without a row, so a default missing from the table fails here
    // too.
    EXPECT_EQ(speech_model(DEFAULT_SPEECH_MODEL).name, DEFAULT_SPEECH_MODEL);
    EXPECT_EQ(DEFAULT_SETTINGS()["whisper_model"], std::string(DEFAULT_SPEECH_MODEL));
}

// What a new row must hold: the downloads check every file against its pins, and the
// files share one models folder.
TEST(ModelFiles, EveryRowIsPinnedAndOwnsItsFileName) {
    // The whole text has to match: a shortened hash or one with capital letters fails.
    const auto full_hash = ::testing::MatchesRegex("[0-9a-f]{64}");
    std::set<std::string_view> files;
    std::map<ModelKind, int> per_kind;
    std::set<std::string_view> speech_names;
    for (const ModelFile& m : model_files()) {
        SCOPED_TRACE(std::string(m.file));
        EXPECT_FALSE(m.repo.empty());
        EXPECT_FALSE(m.name.empty());
        EXPECT_TRUE(m.size.has_value() && *m.size > 0);
        EXPECT_THAT(std::string(m.sha256), full_hash);
        EXPECT_THAT(std::string(m.magic), ::testing::AnyOf("lmgg", "GGUF"));
        // insert() reports false for a name already in the set. Files are compared across all
        // kinds, setting names only among the speech rows.
        EXPECT_TRUE(files.insert(m.file).second) << "two rows would share one file";
        ++per_kind[m.kind];
        if (m.kind == ModelKind::speech) {
            EXPECT_TRUE(speech_names.insert(m.name).second) << "a settings name names one row";
        }
    }
    // voice_filter_model() and cleanup_model() take no name, so a second row of either kind would
    // leave them nothing to choose by.
    EXPECT_EQ(per_kind[ModelKind::voice_filter], 1);
    EXPECT_EQ(per_kind[ModelKind::cleanup], 1);
    EXPECT_EQ(speech_models().size(), static_cast<std::size_t>(per_kind[ModelKind::speech]));
}

// The model loaded for a size setting and the languages chosen: English alone keeps the
// English model of that size, any other language takes the multilingual one.
TEST(ModelFiles, TheModelOfTheChosenSizeForTheLanguages) {
    // The languages decide the ending, not the setting's own: "base.en" with German gives "base",
    // and "medium" with English gives "medium.en". An empty list counts as English, and one other
    // language is enough, before or after English.
    struct Case {
        const char* setting;
        std::vector<Language> languages;
        const char* file;  // nullptr: the name goes on as it is (and fails to load)
        const char* name;
    };
    const std::vector<Case> cases = {
        {"base.en", {ENGLISH}, "ggml-base.en-q8_0.bin", "base.en"},
        {"base.en", {}, "ggml-base.en-q8_0.bin", "base.en"},
        {"base.en", {Language{"de"}}, "ggml-base-q8_0.bin", "base"},
        {"small.en", {ENGLISH, Language{"de"}}, "ggml-small-q8_0.bin", "small"},
        {"tiny.en", {Language{"fr"}, ENGLISH}, "ggml-tiny-q8_0.bin", "tiny"},
        {"medium.en", {Language{"ja"}}, "ggml-medium-q8_0.bin", "medium"},
        {"medium", {ENGLISH}, "ggml-medium.en-q8_0.bin", "medium.en"},
        {"small", {Language{"de"}}, "ggml-small-q8_0.bin", "small"},
        {"large-v3", {Language{"de"}}, nullptr, "large-v3"},
        {"large-v3", {ENGLISH}, nullptr, "large-v3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " with " + std::to_string(c.languages.size()));
        const std::string name = speech_model_name(c.setting, speech_family(c.languages));
        EXPECT_EQ(name, c.name);
        // Cases without a file stop at the name, because looking it up would throw.
        if (c.file) {
            EXPECT_EQ(speech_model(name).file, c.file);
        }
    }
}

TEST(ModelFiles, AnUnknownSpeechModelNamesTheChoices) {
    std::string choices;
    for (const std::string& n : names(speech_models())) {
        choices += (choices.empty() ? "" : ", ") + n;
    }
    // The list above comes from the same table as the error text, so this separately pins the
    // order in which the choices are shown.
    EXPECT_THAT(choices, ::testing::StartsWith("tiny.en, base.en, small.en, medium.en"));
    // Covers a size without a row, an empty name, a known name in capitals (the lookup minds case)
    // and text from the voice filter's file name, which is no speech model.
    for (const char* name : {"large-v9", "", "BASE.EN", "silero-v5.1.2"}) {
        SCOPED_TRACE(name);
        try {
            speech_model(name);
            // Reached only if the lookup returns; without it a call that does not throw would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "unknown speech model \"" + std::string(name) +
                                                 "\" (choose " + choices + ")");
        }
    }
}

}  // namespace
}  // namespace vocarra
