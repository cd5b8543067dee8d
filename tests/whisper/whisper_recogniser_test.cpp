#include "engine/whisper/whisper_recogniser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/constants.h"
#include "core/memory_shortage.h"
#include "core/model_files.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "engine/whisper/wav_file.h"
#include "hub/model_check.h"
#include "tests/support/local_hub.h"
#include "tests/support/real_checker.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path TEST_MODEL = VOCARRA_WHISPER_TEST_MODEL;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

WhisperOptions quick() {
    WhisperOptions o;
    o.threads = 1;
    o.warm_up = false;
    return o;
}

std::vector<float> noise(double seconds, float amplitude, unsigned seed = 3) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(static_cast<std::size_t>(seconds * SAMPLE_RATE));
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

// Speech from espeak-ng, made 16 kHz mono by our own reader.
std::vector<float> spoken(const std::string& text) {
    test::ScratchDir dir;
    const auto wav = dir.path() / "speech.wav";
    const std::string cmd = "espeak-ng -w '" + wav.string() + "' '" + text + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    return read_wav_16k_mono(wav);
}

TEST(FittedAudioCtx, CoversTheAudioWithAMarginAndAFloor) {
    struct Case {
        std::size_t samples;
        int expected;
    };
    const Case cases[] = {
        {0, 256},                     // floor
        {3 * SAMPLE_RATE, 256},       // a 3 s tail: 150 frames + 64 < floor
        {8 * SAMPLE_RATE, 400 + 64},  // an 8 s chunk
        {28 * SAMPLE_RATE, 1400 + 64},
        {30 * SAMPLE_RATE, 1500},
        {31 * SAMPLE_RATE, 0},  // longer than one window: the model's default
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted_audio_ctx(c.samples, 1500), c.expected) << c.samples;
    }
}

class WhisperRecogniserTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(TEST_MODEL)) << "build the whisper_test_model target";
        model_ = new WhisperRecogniser(TEST_MODEL, std::nullopt, quick());
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    static inline WhisperRecogniser* model_ = nullptr;
};

TEST_F(WhisperRecogniserTest, SilenceGivesAnEmptyText) {
    EXPECT_EQ(model_->transcribe(std::vector<float>(3 * SAMPLE_RATE, 0.0f), std::nullopt), "");
    EXPECT_EQ(model_->transcribe(noise(2.0, 0.002f), std::nullopt), "");
    EXPECT_EQ(model_->transcribe({}, std::nullopt), "");
}

TEST_F(WhisperRecogniserTest, TranscribesRealSpeechEndToEnd) {
    const auto speech = spoken("Please send the meeting notes to Vocarra today");
    if (speech.empty()) {
        GTEST_SKIP() << "espeak-ng is not installed";
    }
    // The generated model's words are arbitrary but fixed: for this speech it writes
    // words (letters, single spaces, trimmed), and the vocabulary hint, given to the
    // decoder as its prompt, changes them.
    std::vector<std::string> texts;
    for (const auto& hint : {std::optional<std::string>{},
                             std::optional<std::string>{"Vocarra, jo@example.com,  Dr. Ng "}}) {
        const std::string text = model_->transcribe(speech, hint);
        std::printf("transcript: \"%s\"\n", text.c_str());
        EXPECT_THAT(text, ::testing::MatchesRegex("[[:alpha:]]+( [[:alpha:]]+)*"));
        texts.push_back(text);
    }
    EXPECT_NE(texts[0], texts[1]) << "the hint never reached the decoder";
}

TEST_F(WhisperRecogniserTest, ShortAudioIsTranscribedToo) {
    // Half a second, under whisper.cpp's own minimum once its padding is taken off: the
    // test model writes words for loud noise, so an empty text means the audio was dropped.
    const std::string text = model_->transcribe(noise(0.5, 0.3f), std::nullopt);
    EXPECT_THAT(text, ::testing::MatchesRegex("[[:alpha:]]+( [[:alpha:]]+)*"));
}

TEST(WhisperRecogniser, AMissingFileIsSaidToBeMissingNotDamaged) {
    test::ScratchDir dir;
    try {
        WhisperRecogniser r(dir.path() / "ggml-gone.bin", std::nullopt, quick());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot open the speech model ggml-gone.bin"));
    }
}

TEST(WhisperRecogniser, AFileThatIsNotAModelFailsWithAClearError) {
    test::ScratchDir dir;
    const auto bad = dir.path() / "ggml-bad.bin";
    std::ofstream(bad, std::ios::binary) << "lmgg" << std::string(1000, '\x01');
    try {
        WhisperRecogniser r(bad, std::nullopt, quick());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot load the speech model ggml-bad.bin"));
    }
}

TEST(WhisperRecogniserLoader, UnknownNamesAreRejected) {
    test::ScratchDir dir;
    WhisperRecogniserLoader loader(dir.path(), quick());
    EXPECT_THROW(loader.load("huge.en"), std::invalid_argument);
}

TEST(WhisperRecogniserLoader, UsesAModelInTheFolderWithoutAskingTheHub) {
    test::Unpinned stand_in;
    test::ScratchDir dir;
    fs::copy_file(TEST_MODEL, dir.path() / "ggml-tiny.en-q8_0.bin");
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:1", 1);  // nothing listens there
    WhisperRecogniserLoader loader(dir.path(), quick());
    auto r = loader.load("tiny.en");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->transcribe(std::vector<float>(SAMPLE_RATE, 0.0f), std::nullopt), "");
    ::unsetenv("HF_ENDPOINT");
}

// The loader reads only the folder it was given, never the process-wide paths.
TEST(WhisperRecogniserLoader, AnEmptyModelsFolderIsAnErrorWhateverTheProcessPaths) {
    test::ScratchDir dir;
    fs::copy_file(TEST_MODEL, dir.path() / "ggml-tiny.en-q8_0.bin");
    Paths process;
    process.MODELS_DIR = dir.path();
    set_paths(process);
    WhisperRecogniserLoader loader({}, quick());
    try {
        loader.load("tiny.en");
        ADD_FAILURE() << "loaded from the process-wide models folder";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no models folder");
    }
    set_paths(Paths{});
}

TEST(WhisperRecogniserLoader, FetchesAMissingModelOnceAndGoesOnWithoutTheVoiceFilter) {
    test::StandInHub hub;
    hub.put("ggml-tiny.en-q8_0.bin", slurp(TEST_MODEL));  // no VAD model on this hub
    test::ScratchDir dir;
    WhisperRecogniserLoader loader(dir.path(), quick());
    auto r = loader.load("tiny.en");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(static_cast<WhisperRecogniser&>(*r).has_voice_filter());
    EXPECT_EQ(slurp(dir.path() / "ggml-tiny.en-q8_0.bin"), slurp(TEST_MODEL));
    EXPECT_THAT(hub.requests(),
                HasSubstr("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en-q8_0.bin"));

    loader.load("tiny.en");
    const auto reqs = hub.requests();
    const std::string asked = "/linked/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en-q8_0.bin";
    std::size_t n = 0;
    for (auto at = reqs.find(asked); at != std::string::npos; at = reqs.find(asked, at + 1)) {
        ++n;
    }
    EXPECT_EQ(n, 1u);
}

TEST(WhisperRecogniserLoader, TellsHowTheModelDownloadGoesUpToTheWholeFile) {
    test::StandInHub hub;
    const std::string model = slurp(TEST_MODEL);
    hub.put("ggml-tiny.en-q8_0.bin", model);
    test::ScratchDir dir;
    WhisperRecogniserLoader loader(dir.path(), quick());
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> steps;
    ASSERT_NE(loader.load("tiny.en",
                          [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                              steps.emplace_back(done, total);
                          }),
              nullptr);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, model.size());
    EXPECT_EQ(steps.back().second, model.size());
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].first, steps[i - 1].first) << "the bytes done never go back";
    }

    // A model already in the folder is not downloaded: nothing to tell.
    steps.clear();
    loader.load("tiny.en", [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        steps.emplace_back(done, total);
    });
    EXPECT_TRUE(steps.empty());
}

TEST(WhisperRecogniserLoader, AModelFileCutShortIsSetAsideAndFetchedAgain) {
    const std::string whole = slurp(TEST_MODEL);
    // Cut inside the weights, and just after the header (loads as a model without weights).
    for (const std::size_t keep : {whole.size() / 2, std::size_t{1000}}) {
        SCOPED_TRACE(keep);
        test::StandInHub hub;
        hub.put("ggml-tiny.en-q8_0.bin", whole);
        test::ScratchDir dir;
        const auto path = dir.path() / "ggml-tiny.en-q8_0.bin";
        std::ofstream(path, std::ios::binary) << whole.substr(0, keep);
        WhisperOptions warm = quick();
        warm.warm_up = true;  // a model without weights fails when first used
        WhisperRecogniserLoader loader(dir.path(), warm);
        ASSERT_NE(loader.load("tiny.en"), nullptr);
        EXPECT_EQ(fs::file_size(path), whole.size());
        EXPECT_TRUE(slurp(path) == whole);
        EXPECT_TRUE(slurp(dir.path() / "ggml-tiny.en-q8_0.bin.bad") == whole.substr(0, keep));
    }
}

TEST(WhisperRecogniserLoader, APinnedModelIsNotTakenFromAHubThatServesAnotherFile) {
    test::LocalHub hub;
    hub.put("ggml-base.en-q8_0.bin", slurp(TEST_MODEL));  // a valid model, but not base.en
    test::ScratchDir dir;
    WhisperRecogniserLoader loader(dir.path(), quick());
    EXPECT_THROW(loader.load("base.en"), DownloadError);
    EXPECT_FALSE(fs::exists(dir.path() / "ggml-base.en-q8_0.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "ggml-base.en-q8_0.bin.bad"));
}

TEST(WhisperRecogniserLoader, AFileCutShortWithNoHubIsAClearError) {
    test::Unpinned stand_in;
    test::ScratchDir dir;
    std::ofstream(dir.path() / "ggml-tiny.en-q8_0.bin", std::ios::binary)
        << slurp(TEST_MODEL).substr(0, 1000);
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:1", 1);  // nothing listens there
    WhisperOptions warm = quick();
    warm.warm_up = true;
    WhisperRecogniserLoader loader(dir.path(), warm);
    EXPECT_THROW(loader.load("tiny.en"), DownloadError);
    ::unsetenv("HF_ENDPOINT");
    EXPECT_TRUE(fs::exists(dir.path() / "ggml-tiny.en-q8_0.bin.bad"));
}

TEST(WhisperRecogniserLoader, AFailedFetchIsAnErrorAndLeavesNoModel) {
    test::LocalHub hub("html");
    test::ScratchDir dir;
    WhisperRecogniserLoader loader(dir.path(), quick());
    try {
        loader.load("small.en");
        ADD_FAILURE();
    } catch (const DownloadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("web page"));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "ggml-small.en-q8_0.bin"));
}

// The three ways a model file can be other than its name says.
// `other` is another valid model file.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& good, const std::string& other);
};
const Damage DAMAGES[] = {
    {"another model", [](const std::string&, const std::string& other) { return other; }},
    {"cut after its header",
     [](const std::string& good, const std::string&) { return good.substr(0, 200); }},
    {"random bytes after a valid header",
     [](const std::string& good, const std::string&) {
         std::mt19937 rng(7);
         std::string s = good.substr(0, 48);  // the magic and the hyper-parameters
         while (s.size() < good.size()) {
             s += static_cast<char>(rng());
         }
         return s;
     }},
};

// A user whose name the Windows code page cannot spell: the model in their data folder is
// loaded here and passed by the checker, which gets the file's name as an argument.
TEST(WhisperRecogniserLoader, AModelInAFolderNamedInAnyScriptLoadsAndPassesTheCheck) {
    test::use_real_checker();
    test::ScratchDir dir;
    for (const char* user : {"Jos\u00e9", "\u0418\u0432\u0430\u043d", "\u674e\u660e"}) {
        SCOPED_TRACE(user);
        const fs::path models = dir.path() / path_from_utf8(user) / "Vocarra" / "models";
        fs::create_directories(models);
        const fs::path file = models / "ggml-tiny.en-q8_0.bin";
        fs::copy_file(TEST_MODEL, file);
        const ModelCheck check = check_model_file(ModelKind::speech, file);
        EXPECT_EQ(check.verdict, ModelVerdict::passed) << check.reason;
        EXPECT_TRUE(fs::exists(fs::path(file) += ".checked"));
        EXPECT_NO_THROW(WhisperRecogniser(file, std::nullopt, quick()));
    }
}

TEST(WhisperRecogniserLoader, ADamagedSpeechModelIsSetAsideAndFetchedAgain) {
    const std::string good = slurp(TEST_MODEL);
    for (const auto& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        test::StandInHub hub;
        hub.put("ggml-tiny.en-q8_0.bin", good);
        test::ScratchDir dir;
        const auto path = dir.path() / "ggml-tiny.en-q8_0.bin";
        // Another model: the whisper.cpp format, but of the voice-activity model's kind
        // (there is none here; a language model with the speech model's magic stands in).
        const std::string bad = d.make(good, "lmgg" + slurp(VOCARRA_TINY_LLM).substr(4));
        std::ofstream(path, std::ios::binary) << bad;
        WhisperRecogniserLoader loader(dir.path(), quick());
        ASSERT_NE(loader.load("tiny.en"), nullptr);
        EXPECT_TRUE(slurp(path) == good);
        EXPECT_TRUE(slurp(dir.path() / "ggml-tiny.en-q8_0.bin.bad") == bad);
        EXPECT_TRUE(fs::exists(dir.path() / "ggml-tiny.en-q8_0.bin.checked"));
    }
}

TEST(WhisperRecogniserLoader, ADamagedVoiceFilterIsSetAsideAndLeftOut) {
    // The hub serves a speech model under the voice-activity model's name: every fetch is
    // damaged. (The replacement by a good one is in voice_filter_test.cpp.)
    const std::string good = slurp(TEST_MODEL);
    for (const auto& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        test::StandInHub hub;
        hub.put("ggml-tiny.en-q8_0.bin", good);
        hub.put(std::string(voice_filter_model().file), good);
        test::ScratchDir dir;
        fs::copy_file(TEST_MODEL, dir.path() / "ggml-tiny.en-q8_0.bin");
        const auto vad = dir.path() / std::string(voice_filter_model().file);
        const std::string bad = d.make(good, good);  // a speech model under its name
        std::ofstream(vad, std::ios::binary) << bad;
        WhisperRecogniserLoader loader(dir.path(), quick());
        auto r = loader.load("tiny.en");
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(static_cast<WhisperRecogniser&>(*r).has_voice_filter());
        EXPECT_TRUE(slurp(fs::path(vad) += ".bad") == bad);
        // Fetched once more, failing its check again, and kept for the next start.
        EXPECT_TRUE(slurp(vad) == good);
        EXPECT_EQ(r->transcribe(std::vector<float>(SAMPLE_RATE, 0.0f), std::nullopt), "");
    }
}

// No checker program, so no verdict: neither the speech model nor the voice filter is
// loaded, and the error says why.
TEST(WhisperRecogniserLoader, AModelWithoutAVerdictIsNotLoaded) {
    test::Unpinned stand_in;
    test::ScratchDir dir;
    fs::copy_file(TEST_MODEL, dir.path() / "ggml-tiny.en-q8_0.bin");
    fs::copy_file(fs::path(VOCARRA_VAD_TEST_MODEL_DIR) / "ggml-test-vad-random.bin",
                  dir.path() / std::string(voice_filter_model().file));
    ::setenv("VOCARRA_MODEL_CHECK", (dir.path() / "no-checker").c_str(), 1);
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:1", 1);  // nothing listens there
    WhisperRecogniserLoader loader(dir.path(), quick());
    try {
        loader.load("tiny.en");
        ADD_FAILURE() << "loaded without a verdict";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith(
                                  "the speech model ggml-tiny.en-q8_0.bin was not checked ("));
        EXPECT_THAT(e.what(), ::testing::EndsWith(") - not loaded"));
    }
    EXPECT_EQ(usable_voice_filter(dir.path(), false), std::nullopt);
    ::unsetenv("HF_ENDPOINT");
    test::use_real_checker();
    // Both files stay for a check that can give a verdict.
    EXPECT_TRUE(fs::exists(dir.path() / "ggml-tiny.en-q8_0.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / std::string(voice_filter_model().file)));
}

TEST(WhisperRecogniserLoader, RunningShortOfMemoryKeepsTheFile) {
    test::Unpinned stand_in;
    test::ScratchDir dir;
    const auto path = dir.path() / "ggml-tiny.en-q8_0.bin";
    fs::copy_file(TEST_MODEL, path);
    // The checker with too little address space to load the model.
    const auto script = dir.path() / "check-short.sh";
    std::ofstream(script) << "#!/bin/sh\nulimit -v 400000\nexec '" << VOCARRA_MODEL_CHECK_PROGRAM
                          << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("VOCARRA_MODEL_CHECK", script.c_str(), 1);
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:1", 1);  // nothing listens there
    WhisperRecogniserLoader loader(dir.path(), quick());
    try {
        loader.load("tiny.en");
        ADD_FAILURE();
    } catch (const OutOfMemoryError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not enough memory for the speech model"));
    }
    ::unsetenv("HF_ENDPOINT");
    test::use_real_checker();
    EXPECT_TRUE(slurp(path) == slurp(TEST_MODEL));
    EXPECT_FALSE(fs::exists(dir.path() / "ggml-tiny.en-q8_0.bin.bad"));
    EXPECT_FALSE(fs::exists(dir.path() / "ggml-tiny.en-q8_0.bin.checked"));
}

TEST(MemoryShortage, OnlyFailedAllocationsCount) {
    struct Case {
        const char* line;
        bool shortage;
    };
    const Case cases[] = {
        {"ggml_aligned_malloc: insufficient memory (attempted to allocate  78.91 MB)", true},
        {"whisper_init_state: failed to allocate memory for the kv cache", true},
        {"llama_model_load: error loading model: unable to allocate CPU buffer", true},
        // A damaged file asking for more tensors than it declared.
        {"ggml_new_object: not enough space in the context's memory pool (needed 1, available 0)",
         false},
        {"whisper_model_load: tensor 'x' has wrong size in model file", false},
    };
    for (const auto& c : cases) {
        MemoryShortageWatch watch;
        note_engine_error(c.line);
        EXPECT_EQ(watch.seen(), c.shortage) << c.line;
    }
}

}  // namespace
}  // namespace vocarra
