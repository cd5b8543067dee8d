// whisper's language detection and the language a transcription is told, on generated
// models of the real format: the multilingual layout (51865 tokens with the language
// tokens) at tiny's dimensions in q8_0, and the English-only test model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <whisper.h>

#include <filesystem>
#include <numeric>

#include "core/constants.h"
#include "core/speech_languages.h"
#include "engine/whisper/whisper_recogniser.h"
#include "tests/support/voice_like.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using test::voice_like;

const fs::path MULTILINGUAL_MODEL = VOCARRA_WHISPER_MULTILINGUAL_MODEL;
const fs::path ENGLISH_MODEL = VOCARRA_WHISPER_TEST_MODEL;

WhisperOptions quick() {
    WhisperOptions o;
    o.threads = 2;
    return o;
}

// The Settings page offers whisper's own languages under whisper's codes: each code is
// the language whisper numbers at that place, and none lies beyond the language tokens of
// the models offered (Cantonese, only in large-v3, is left out).
TEST(SpeechLanguages, AreWhispersLanguagesInItsOrder) {
    const auto all = speech_languages();
    ASSERT_EQ(all.size(), 99u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(std::string(all[i].code));
        EXPECT_EQ(whisper_lang_id(std::string(all[i].code).c_str()), static_cast<int>(i));
        EXPECT_FALSE(all[i].name.empty());
    }
    EXPECT_EQ(all.front().code, "en");
    EXPECT_FALSE(speech_language("yue"));
}

class MultilingualModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        model_ = std::make_unique<WhisperRecogniser>(MULTILINGUAL_MODEL, std::nullopt, quick());
    }
    static void TearDownTestSuite() { model_.reset(); }
    static std::unique_ptr<WhisperRecogniser> model_;
};
std::unique_ptr<WhisperRecogniser> MultilingualModel::model_;

TEST_F(MultilingualModel, GivesTheOddsOfTheLanguagesAskedAboutInTheirOrder) {
    ASSERT_TRUE(model_->multilingual());
    const std::vector<float> speech = voice_like(3.0, 5);
    const Language de{"de"}, fr{"fr"};
    const LanguageOdds a = model_->language_odds(speech, {ENGLISH, de, fr});
    EXPECT_NEAR(a.voice_seconds, 3.0, 0.3);
    ASSERT_EQ(a.probabilities.size(), 3u);
    for (float p : a.probabilities) {
        EXPECT_GT(p, 0.0f);
        EXPECT_LT(p, 1.0f);
    }
    EXPECT_LE(std::accumulate(a.probabilities.begin(), a.probabilities.end(), 0.0f), 1.0001f);
    // Asked in another order, each language keeps its own probability.
    const LanguageOdds b = model_->language_odds(speech, {fr, ENGLISH});
    ASSERT_EQ(b.probabilities.size(), 2u);
    EXPECT_NEAR(b.probabilities[0], a.probabilities[2], 1e-4);
    EXPECT_NEAR(b.probabilities[1], a.probabilities[0], 1e-4);
}

TEST_F(MultilingualModel, SilenceHasNoVoiceAndNoOdds) {
    const LanguageOdds odds =
        model_->language_odds(std::vector<float>(2 * SAMPLE_RATE, 0.0f), {ENGLISH, Language{"de"}});
    EXPECT_EQ(odds.voice_seconds, 0.0);
    EXPECT_THAT(odds.probabilities, ::testing::ElementsAre(0.0f, 0.0f));
}

TEST_F(MultilingualModel, TranscribesInTheLanguageToldAndRefusesAnUnknownOne) {
    const std::vector<float> speech = voice_like(2.0, 9);
    EXPECT_NO_THROW(model_->transcribe(speech, std::nullopt, Language{"de"}));
    EXPECT_NO_THROW(model_->transcribe(speech, std::nullopt, ENGLISH));
    EXPECT_THROW(model_->transcribe(speech, std::nullopt, Language{"xx"}), std::runtime_error);
    EXPECT_THROW(model_->language_odds(speech, {ENGLISH, Language{"xx"}}), std::runtime_error);
}

TEST(EnglishModel, HearsOnlyEnglish) {
    WhisperRecogniser model(ENGLISH_MODEL, std::nullopt, quick());
    EXPECT_FALSE(model.multilingual());
    const LanguageOdds odds = model.language_odds(voice_like(2.0, 3), {Language{"de"}, ENGLISH});
    EXPECT_GT(odds.voice_seconds, 1.0);
    EXPECT_THAT(odds.probabilities, ::testing::ElementsAre(0.0f, 1.0f));
}

}  // namespace
}  // namespace vocarra
