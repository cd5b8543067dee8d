// The voice-activity path on generated models of the real layout: the filter's verdicts
// as sample ranges, what the recogniser makes of them, and the loudness gate it falls back
// to when the model file is damaged.
#include "engine/whisper/voice_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/constants.h"
#include "core/model_files.h"
#include "core/path_text.h"
#include "engine/whisper/whisper_recogniser.h"
#include "hub/model_check.h"
#include "tests/support/local_hub.h"
#include "tests/support/real_checker.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

const fs::path SPEECH_MODEL = VOCARRA_WHISPER_TEST_MODEL;
// Random weights; every window speech; no window speech.
const fs::path VAD_RANDOM = VOCARRA_VAD_TEST_MODEL_DIR "/ggml-test-vad-random.bin";
const fs::path VAD_ALWAYS = VOCARRA_VAD_TEST_MODEL_DIR "/ggml-test-vad-always.bin";
const fs::path VAD_NEVER = VOCARRA_VAD_TEST_MODEL_DIR "/ggml-test-vad-never.bin";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<float> noise(std::size_t samples, float amplitude, unsigned seed = 5) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(samples);
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

WhisperOptions quick() {
    WhisperOptions o;
    o.threads = 1;
    o.warm_up = false;
    return o;
}

// Damaged voice-activity model files. Those cut short are refused before whisper.cpp sees
// them: it reads past the end of a header cut short, and takes a file whose last tensor is
// cut short, or that has no tensors at all, as a model with weights it never set.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& good);
};

// The header field after the model's name, version, window and context sizes, and the
// header's end (after the four layers' sizes and the LSTM's and output's sizes).
constexpr std::size_t LAYER_COUNT_AT = 4 + 4 + std::strlen("silero-16k") + 3 * 4 + 2 * 4;
constexpr std::size_t HEADER_END = LAYER_COUNT_AT + 4 + 4 * 3 * 4 + 4 * 4;

const Damage DAMAGES[] = {
    {"empty", [](const std::string&) { return std::string(); }},
    {"cut inside its header", [](const std::string& good) { return good.substr(0, 30); }},
    {"cut after its header", [](const std::string& good) { return good.substr(0, HEADER_END); }},
    {"its last bytes missing",
     [](const std::string& good) { return good.substr(0, good.size() - 2); }},
    {"cut inside its weights",
     [](const std::string& good) { return good.substr(0, good.size() / 2); }},
    {"wrong magic",
     [](const std::string& good) {
         std::string s = good;
         s[0] = 'X';
         return s;
     }},
    {"a tensor of the wrong shape",
     [](const std::string& good) {
         // [3, 129, 128] stored as [129, 3, 128]: as many values, in the wrong shape.
         const std::string name = "_model.encoder.0.reparam_conv.weight";
         std::string s = good;
         const std::size_t at = s.find(name);
         if (at == std::string::npos || at < 12) {
             return std::string("tensor not found");
         }
         char* ne = s.data() + at - 12;
         char tmp[4];
         std::memcpy(tmp, ne, 4);
         std::memcpy(ne, ne + 4, 4);
         std::memcpy(ne + 4, tmp, 4);
         return s;
     }},
    {"a negative count of layers",
     [](const std::string& good) {
         std::string s = good;
         const int32_t minus_one = -1;
         std::memcpy(s.data() + LAYER_COUNT_AT, &minus_one, 4);
         return s;
     }},
};

TEST(VoiceFilter, TheGeneratedModelHasTheRealHeader) {
    const std::string good = slurp(VAD_RANDOM);
    ASSERT_GT(good.size(), LAYER_COUNT_AT + 4);
    EXPECT_EQ(good.substr(0, 4), "lmgg");
    EXPECT_EQ(good.substr(8, 10), "silero-16k");
    int32_t layers = 0;
    std::memcpy(&layers, good.data() + LAYER_COUNT_AT, 4);
    EXPECT_EQ(layers, 4);
    // The tensor the wrong-shape damage rewrites.
    EXPECT_NE(good.find("_model.encoder.0.reparam_conv.weight"), std::string::npos);
}

TEST(VoiceFilter, GivesOrderedSeparateRangesWithinTheAudioWhateverItsWeights) {
    auto vad = VoiceFilter::open(VAD_RANDOM);
    ASSERT_NE(vad, nullptr);
    // Lengths that are and are not whole 32 ms windows; silence, noise, a tone.
    std::vector<float> tone(SAMPLE_RATE * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    }
    const std::vector<std::vector<float>> inputs = {
        std::vector<float>(SAMPLE_RATE, 0.0f), noise(SAMPLE_RATE * 3 / 2 + 37, 0.5f),
        noise(SAMPLE_RATE / 10, 0.5f), tone, noise(SAMPLE_RATE * 4 + 5, 0.05f, 9)};
    for (const auto& audio : inputs) {
        SCOPED_TRACE(audio.size());
        const auto ranges = vad->speech(audio);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_LT(ranges[i].begin, ranges[i].end);
            EXPECT_LE(ranges[i].end, audio.size());
            if (i > 0) {
                EXPECT_LT(ranges[i - 1].end, ranges[i].begin);
            }
        }
    }
    EXPECT_TRUE(vad->speech({}).empty());
}

TEST(VoiceFilter, ItsVerdictDecidesTheRanges) {
    auto always = VoiceFilter::open(VAD_ALWAYS);
    auto never = VoiceFilter::open(VAD_NEVER);
    ASSERT_NE(always, nullptr);
    ASSERT_NE(never, nullptr);
    // Not a whole number of windows: whisper.cpp's last span runs past the audio.
    const auto audio = noise(SAMPLE_RATE + 123, 0.3f);
    EXPECT_THAT(always->speech(audio), ElementsAre(SampleRange{0, audio.size()}));
    EXPECT_TRUE(never->speech(audio).empty());
}

TEST(VoiceFilter, LoadsFromAFolderNamedInAnyScript) {
    test::ScratchDir dir;
    for (const char* user : {"Jos\u00e9", "\u0418\u0432\u0430\u043d", "\u674e\u660e"}) {
        SCOPED_TRACE(user);
        const fs::path folder = dir.path() / path_from_utf8(user);
        fs::create_directories(folder);
        fs::copy_file(VAD_RANDOM, folder / "ggml-silero-v5.1.2.bin");
        EXPECT_NE(VoiceFilter::open(folder / "ggml-silero-v5.1.2.bin"), nullptr);
    }
}

TEST(VoiceFilter, ADamagedModelDoesNotLoad) {
    const std::string good = slurp(VAD_RANDOM);
    test::ScratchDir dir;
    for (const auto& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        const auto file = dir.path() / "vad.bin";
        write(file, d.make(good));
        EXPECT_EQ(VoiceFilter::open(file), nullptr);
        EXPECT_THROW(try_voice_filter(file), std::runtime_error);
    }
    EXPECT_EQ(VoiceFilter::open(dir.path() / "missing.bin"), nullptr);
}

// The recogniser with each kind of filter, against the same recogniser without one.
// whisper.cpp's temperature fallback draws from a generator that each decoder state keeps,
// so transcripts compare across recognisers only as the first decoding of each.
class VoiceFilterInRecogniser : public ::testing::Test {
  protected:
    static std::string first_text(const std::optional<fs::path>& vad,
                                  const std::vector<float>& audio) {
        WhisperRecogniser r(SPEECH_MODEL, vad, quick());
        return r.transcribe(audio, std::nullopt);
    }

    // Loud enough for the loudness gate, and quiet under it.
    const std::vector<float> loud_ = noise(SAMPLE_RATE * 2, 0.3f);
    const std::vector<float> quiet_ = noise(SAMPLE_RATE * 2, 0.002f);
};

TEST_F(VoiceFilterInRecogniser, TheFiltersVerdictIsWhatGetsTranscribed) {
    const std::string loud_text = first_text(std::nullopt, loud_);
    ASSERT_NE(loud_text, "") << "the generated speech model gives words for loud noise";
    EXPECT_EQ(first_text(std::nullopt, quiet_), "") << "the loudness gate";

    WhisperRecogniser never(SPEECH_MODEL, VAD_NEVER, quick());
    ASSERT_TRUE(never.has_voice_filter());
    EXPECT_EQ(never.transcribe(loud_, std::nullopt), "");

    // Every window speech: the whole audio, unchanged, and no loudness gate on top.
    WhisperRecogniser always(SPEECH_MODEL, VAD_ALWAYS, quick());
    ASSERT_TRUE(always.has_voice_filter());
    EXPECT_EQ(always.transcribe(loud_, std::nullopt), loud_text);
    EXPECT_NE(always.transcribe(quiet_, std::nullopt), "");
}

TEST_F(VoiceFilterInRecogniser, ARandomFilterRunsThroughToText) {
    WhisperRecogniser r(SPEECH_MODEL, VAD_RANDOM, quick());
    ASSERT_TRUE(r.has_voice_filter());
    for (const auto& audio : {loud_, quiet_, noise(SAMPLE_RATE / 3, 0.4f), std::vector<float>{}}) {
        const std::string text = r.transcribe(audio, "Vocarra");
        if (!text.empty()) {
            EXPECT_NE(text.front(), ' ');
            EXPECT_NE(text.back(), ' ');
        }
    }
}

TEST_F(VoiceFilterInRecogniser, ADamagedFilterFallsBackToTheLoudnessGate) {
    const std::string good = slurp(VAD_NEVER);  // were it used, nothing would be transcribed
    const std::string loud_text = first_text(std::nullopt, loud_);
    test::ScratchDir dir;
    for (const auto& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        const auto file = dir.path() / "vad.bin";
        write(file, d.make(good));
        WhisperRecogniser r(SPEECH_MODEL, file, quick());
        EXPECT_FALSE(r.has_voice_filter());
        EXPECT_EQ(r.transcribe(quiet_, std::nullopt), "");  // decodes nothing
        EXPECT_EQ(r.transcribe(loud_, std::nullopt), loud_text);
    }
}

TEST(VoiceFilterCheck, TheCheckerPassesTheGeneratedModelAndRefusesDamagedOnes) {
    test::ScratchDir dir;
    const std::string good = slurp(VAD_RANDOM);
    write(dir.path() / "good.bin", good);
    const ModelCheck passed = check_model_file(ModelKind::voice_filter, dir.path() / "good.bin");
    EXPECT_EQ(passed.verdict, ModelVerdict::passed) << passed.reason;

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (const auto& d : DAMAGES) {
        cases.push_back({d.name, d.make(good)});
    }
    cases.push_back({"a speech model", slurp(SPEECH_MODEL)});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path() / ("bad-" + std::to_string(n++) + ".bin");
        write(file, c.bytes);
        const ModelCheck got = check_model_file(ModelKind::voice_filter, file);
        EXPECT_EQ(got.verdict, ModelVerdict::damaged) << got.reason;
    }
}

TEST(VoiceFilterCheck, ADamagedFilterInPlaceIsReplacedFromTheHubAndUsed) {
    const std::string good = slurp(VAD_RANDOM);
    test::StandInHub hub;
    hub.put(std::string(voice_filter_model().file), good);
    test::ScratchDir dir;
    fs::copy_file(SPEECH_MODEL, dir.path() / "ggml-tiny.en-q8_0.bin");
    const auto vad = dir.path() / std::string(voice_filter_model().file);
    const std::string bad = DAMAGES[0].make(good);
    write(vad, bad);
    WhisperRecogniserLoader loader(dir.path(), quick());
    auto r = loader.load("tiny.en");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(static_cast<WhisperRecogniser&>(*r).has_voice_filter());
    EXPECT_TRUE(slurp(vad) == good);
    EXPECT_TRUE(slurp(fs::path(vad) += ".bad") == bad);
}

}  // namespace
}  // namespace vocarra
