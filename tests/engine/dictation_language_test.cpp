// A dictation's language: told to the model when the user speaks one, detected among the
// user's own when several, on the first chunk with enough speech, and then kept for every
// chunk and the tail of that dictation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/language_choice.h"
#include "tests/support/engine_fakes.h"

namespace vocarra::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Two chunks (silence is cut at 96800 of each 128000) and a tail of 31200 samples.
constexpr std::size_t TWO_CHUNKS_AND_A_TAIL = 128000 + 96800;

const Language GERMAN{"de"};
const Language FRENCH{"fr"};

// What the model hears in one call of language detection.
struct Heard {
    double voice_seconds;
    std::map<std::string, float> odds;  // over every language, the chosen ones or not
};

// The recogniser hears the detections in turn (the last one for any later call) and
// answers the texts in turn; `events` lists the calls in the order they came
// ("detect", or "text:<language>").
struct Script {
    std::vector<Heard> heard;
    std::vector<std::string> texts{"one", "two", "three"};
};

struct Events {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::vector<Language>> asked;  // `among` of each detection
};

std::shared_ptr<Events> play(Rig& rig, Script script) {
    auto events = std::make_shared<Events>();
    auto detections = std::make_shared<std::size_t>(0);
    auto answers = std::make_shared<std::size_t>(0);
    RecogniserScript& r = *rig.loader->recogniser;
    r.odds = [events, detections, heard = script.heard](std::span<const float>,
                                                        const std::vector<Language>& among) {
        std::lock_guard guard(events->mutex);
        events->calls.push_back("detect");
        events->asked.push_back(among);
        const Heard& h = heard[std::min((*detections)++, heard.size() - 1)];
        LanguageOdds o;
        o.voice_seconds = h.voice_seconds;
        for (const Language& l : among) {
            auto it = h.odds.find(l.code);
            o.probabilities.push_back(it == h.odds.end() ? 0.0f : it->second);
        }
        return o;
    };
    r.answer = [events, answers, texts = script.texts](std::span<const float>) {
        std::lock_guard guard(events->mutex);
        events->calls.push_back("text");
        return texts[std::min((*answers)++, texts.size() - 1)];
    };
    return events;
}

// One dictation of two chunks and a tail; false when it did not finish.
bool dictate(Rig& rig) {
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    rig.tap_after(1.0);
    if (!rig.idle()) {
        return false;
    }
    rig.states();
    return true;
}

std::vector<std::string> transcribed_in(Rig& rig) {
    std::lock_guard guard(rig.loader->recogniser->mutex);
    std::vector<std::string> out;
    for (const Language& l : rig.loader->recogniser->languages) {
        out.push_back(l.code);
    }
    return out;
}

TEST(DictationLanguage, LikeliestAmongTheChosenWithEnoughVoice) {
    struct Case {
        const char* what;
        LanguageOdds odds;
        std::vector<Language> among;
        double min_voice;
        std::optional<Language> want;
    };
    const std::vector<Case> cases = {
        {"the likeliest", {2.0, {0.2f, 0.7f}}, {ENGLISH, GERMAN}, 1.0, GERMAN},
        {"a tie goes to the earlier choice", {2.0, {0.5f, 0.5f}}, {ENGLISH, GERMAN}, 1.0, ENGLISH},
        {"too little voice", {0.9, {0.1f, 0.9f}}, {ENGLISH, GERMAN}, 1.0, std::nullopt},
        {"exactly enough", {1.0, {0.1f, 0.9f}}, {ENGLISH, GERMAN}, 1.0, GERMAN},
        {"no minimum at the end", {0.2, {0.1f, 0.9f}}, {ENGLISH, GERMAN}, 0.0, GERMAN},
        {"odds missing for a choice", {2.0, {0.3f}}, {ENGLISH, GERMAN}, 1.0, ENGLISH},
        {"nothing chosen", {2.0, {}}, {}, 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(likeliest_language(c.odds, c.among, c.min_voice), c.want);
    }
}

TEST(DictationLanguage, EnglishAloneAndOneOtherLanguageAreToldNotDetected) {
    struct Case {
        Json languages;  // null: not in the settings
        std::string want;
    };
    for (const Case& c : std::vector<Case>{{nullptr, "en"}, {Json::array({"de"}), "de"}}) {
        SCOPED_TRACE(c.languages.dump());
        Rig rig(c.languages.is_null() ? Json::object() : Json{{"languages", c.languages}});
        auto events = play(rig, {{{5.0, {{"fr", 0.9f}}}}});
        ASSERT_TRUE(dictate(rig));
        EXPECT_THAT(events->calls, Each(std::string("text"))) << "nothing is detected";
        EXPECT_THAT(transcribed_in(rig), ElementsAre(c.want, c.want, c.want));
        ASSERT_EQ(rig.records.size(), 1u);
        EXPECT_EQ(rig.records[0].language, Language{c.want});
    }
}

TEST(DictationLanguage, DetectedOnlyAmongTheChosenLanguages) {
    Rig rig(Json{{"languages", Json::array({"en", "de"})}});
    // French is by far the likeliest to the model, but the user does not speak it.
    auto events = play(rig, {{{5.0, {{"fr", 0.8f}, {"de", 0.15f}, {"en", 0.05f}}}}});
    ASSERT_TRUE(dictate(rig));
    ASSERT_FALSE(events->asked.empty());
    EXPECT_THAT(events->asked.front(), ElementsAre(ENGLISH, GERMAN));
    EXPECT_THAT(transcribed_in(rig), ElementsAre("de", "de", "de"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].language, GERMAN);
    EXPECT_EQ(rig.records[0].raw, "one two three");
}

TEST(DictationLanguage, DecidedOnceAndKeptForTheWholeDictation) {
    Rig rig(Json{{"languages", Json::array({"en", "de"})}});
    // The first chunk is German; the later ones would sound English.
    auto events = play(rig, {{{5.0, {{"de", 0.7f}, {"en", 0.3f}}}, {5.0, {{"en", 0.99f}}}}});
    ASSERT_TRUE(dictate(rig));
    EXPECT_THAT(events->calls, ElementsAre("detect", "text", "text", "text"));
    EXPECT_THAT(transcribed_in(rig), ElementsAre("de", "de", "de"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].language, GERMAN);
}

TEST(DictationLanguage, AChunkWithoutEnoughSpeechWaitsForTheDecision) {
    Rig rig(Json{{"languages", Json::array({"en", "fr"})}});
    // Half a second of voice that sounds English, then a chunk that is clearly French.
    auto events =
        play(rig, {{{0.5, {{"en", 0.9f}, {"fr", 0.1f}}}, {3.0, {{"fr", 0.8f}, {"en", 0.2f}}}}});
    ASSERT_TRUE(dictate(rig));
    // The first chunk is transcribed only after the second decided, in its language.
    EXPECT_THAT(events->calls, ElementsAre("detect", "detect", "text", "text", "text"));
    EXPECT_THAT(transcribed_in(rig), ElementsAre("fr", "fr", "fr"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one two three") << "the waiting chunk keeps its place";
    EXPECT_EQ(rig.records[0].language, FRENCH);
}

TEST(DictationLanguage, WithoutEnoughSpeechAnywhereTheWholeDictationDecides) {
    Rig rig(Json{{"languages", Json::array({"en", "de"})}});
    auto events = play(rig, {{{0.4, {{"de", 0.6f}, {"en", 0.4f}}}}});
    ASSERT_TRUE(dictate(rig));
    // Both chunks wait; the end marker hears them with the tail and decides.
    EXPECT_THAT(events->calls, ElementsAre("detect", "detect", "detect", "text", "text", "text"));
    {
        std::lock_guard guard(rig.loader->recogniser->mutex);
        ASSERT_EQ(rig.loader->recogniser->detections.size(), 3u);
        EXPECT_EQ(rig.loader->recogniser->detections[2], TWO_CHUNKS_AND_A_TAIL)
            << "the last decision hears all of the dictation";
    }
    EXPECT_THAT(transcribed_in(rig), ElementsAre("de", "de", "de"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one two three");
    EXPECT_EQ(rig.records[0].language, GERMAN);
}

// A recording cancelled while its chunks wait for the language, then used after all: the
// end decides, and the waiting chunks come before the held ones, all in that language.
TEST(DictationLanguage, ACancelledRecordingUsedAfterAllKeepsItsWaitingChunks) {
    Rig rig(Json{{"languages", Json::array({"en", "de"})}});
    auto events = play(rig, {{{0.4, {{"de", 0.6f}, {"en", 0.4f}}}}});
    rig.load();
    rig.engine->toggle();
    rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
    const auto detected = [&] {
        std::lock_guard guard(events->mutex);
        return events->calls.size();
    };
    const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (detected() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(detected(), 2u) << "both chunks were not heard within the wait limit";
    rig.engine->cancel();
    rig.advance(2.0);
    rig.engine->use_cancelled();
    ASSERT_TRUE(rig.idle());
    rig.states();
    EXPECT_THAT(events->calls, ElementsAre("detect", "detect", "detect", "text", "text", "text"));
    EXPECT_THAT(transcribed_in(rig), ElementsAre("de", "de", "de"));
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0].raw, "one two three");
    EXPECT_EQ(rig.records[0].language, GERMAN);
}

}  // namespace
}  // namespace vocarra::test
