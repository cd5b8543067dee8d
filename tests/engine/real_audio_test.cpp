// The engine on real audio: PortAudio recording from the PulseAudio null sink's monitor
// while espeak-ng speech is played into the sink (scripts/with-rigs.sh sets this up).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>

#include "engine/chunker.h"
#include "engine/portaudio/portaudio_audio.h"
#include "tests/support/engine_fakes.h"

namespace vocarra::test {
namespace {

using namespace std::chrono_literals;

double rms(std::span<const float> a) {
    double sum = 0;
    for (float v : a) {
        sum += static_cast<double>(v) * v;
    }
    return a.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.size()));
}

// Strength of one frequency in the samples (Goertzel), normalised by length.
double tone_power(std::span<const float> a, double freq) {
    const double w = 2 * std::numbers::pi * freq / 16000.0;
    const double coeff = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (float v : a) {
        const double s = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return power / (static_cast<double>(a.size()) * static_cast<double>(a.size()));
}

// The length in seconds of a PCM WAV file (espeak-ng writes 16-bit mono at 22050 Hz):
// the "data" chunk's size over the "fmt " chunk's bytes per second; 0 when unreadable.
double wav_seconds(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
        }
        return v;
    };
    std::uint32_t bytes_per_second = 0;
    for (std::size_t pos = 12; pos + 8 <= data.size();) {
        const std::uint32_t size = le32(pos + 4);
        if (data.compare(pos, 4, "fmt ") == 0 && pos + 20 <= data.size()) {
            bytes_per_second = le32(pos + 16);
        } else if (data.compare(pos, 4, "data") == 0 && bytes_per_second > 0) {
            // A streamed file may leave the size unset: then the rest of the file.
            const std::size_t n = size == 0 || size == 0xFFFFFFFFu ? data.size() - pos - 8 : size;
            return static_cast<double>(n) / bytes_per_second;
        }
        pos += 8 + size + (size & 1);
    }
    return 0.0;
}

// Everything the recogniser was given, in call order.
struct Captured {
    std::mutex mutex;
    std::vector<std::vector<float>> pieces;
    std::vector<float> all() {
        std::lock_guard guard(mutex);
        std::vector<float> out;
        for (const auto& p : pieces) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    }
};

struct AudioRig {
    Settings settings;
    UiQueue ui;
    std::shared_ptr<std::atomic<double>> time = std::make_shared<std::atomic<double>>(1000.0);
    std::shared_ptr<LoaderScript> loader = std::make_shared<LoaderScript>();
    std::shared_ptr<TypistScript> typist = std::make_shared<TypistScript>();
    Captured captured;
    std::unique_ptr<Engine> engine;
    std::filesystem::path dir;

    explicit AudioRig(bool sounds, const std::string& mode = "fast") {
        Json record = DEFAULT_SETTINGS();
        record["sounds"] = sounds;
        record["cleanup_mode"] = mode;
        settings.replace(record);
        loader->recogniser->answer = [this](std::span<const float> a) {
            std::lock_guard guard(captured.mutex);
            captured.pieces.emplace_back(a.begin(), a.end());
            return "piece";
        };
        EngineParts parts;
        parts.audio_in = std::make_unique<PortAudioInput>();
        parts.audio_out = std::make_unique<PortAudioOutput>();
        parts.recogniser_loader = std::make_unique<FakeLoader>(loader);
        parts.typist = std::make_unique<FakeTypist>(typist);
        parts.clock = std::make_unique<ManualClock>(time);
        engine = std::make_unique<Engine>(settings, ui, std::move(parts));
        engine->load_models();
        dir = std::filesystem::temp_directory_path() /
              ("vocarra-audio-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~AudioRig() {
        engine.reset();
        std::filesystem::remove_all(dir);
    }

    void tap() {
        time->store(time->load() + 1.0);
        engine->toggle();
    }

    std::vector<std::string> states() {
        std::vector<std::string> out;
        while (auto m = ui.try_take()) {
            if (auto* s = std::get_if<StateMessage>(&*m)) {
                out.push_back(s->text);
            }
        }
        return out;
    }

    // Speech by espeak-ng into a WAV file of this rig's folder.
    std::filesystem::path speech(const std::string& text) {
        const auto wav = dir / "speech.wav";
        const std::string cmd = "timeout 60 espeak-ng -w '" + wav.string() + "' '" + text + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return wav;
    }

    void play(const std::filesystem::path& wav) {
        const std::string cmd = "timeout 120 paplay '" + wav.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

bool have_pulse() {
    return std::getenv("VOCARRA_TEST_PULSE") != nullptr;
}

TEST(RealAudio, SpeechReachesTheEngineThroughTheMicrophone) {
    if (!have_pulse()) {
        GTEST_SKIP() << "needs the PulseAudio rig (VOCARRA_TEST_PULSE)";
    }
    // First a silent recording, for comparison.
    AudioRig silent(false);
    silent.tap();
    ASSERT_TRUE(silent.engine->recording()) << testing::PrintToString(silent.states());
    std::this_thread::sleep_for(800ms);
    silent.tap();
    ASSERT_TRUE(silent.engine->wait_idle_for(WAIT_LIMIT)) << "the finishing run did not end";
    const double quiet = rms(silent.captured.all());

    AudioRig rig(false);
    const auto wav = rig.speech("Hello there, this is a test of the virtual microphone.");
    rig.tap();
    ASSERT_TRUE(rig.engine->recording()) << testing::PrintToString(rig.states());
    rig.play(wav);
    std::this_thread::sleep_for(200ms);
    rig.tap();
    ASSERT_TRUE(rig.engine->wait_idle_for(WAIT_LIMIT)) << "the finishing run did not end";
    const auto heard = rig.captured.all();
    EXPECT_GT(heard.size(), 16000u * 3) << "about 3 s of speech";
    // No more than was played: the speech, the 0.2 s after it, and up to 1.3 s for paplay
    // to start and the rig's sink to pass the sound on. Blocks delivered twice, or a
    // stream recorded at the device's rate but taken as 16 kHz, come out far longer.
    const double played = wav_seconds(wav);
    ASSERT_GT(played, 2.0) << "espeak-ng wrote " << wav;
    EXPECT_LE(static_cast<double>(heard.size()) / 16000.0, played + 0.2 + 1.3);
    EXPECT_GT(rms(heard), 0.01);
    EXPECT_GT(rms(heard), 20 * quiet + 1e-4);
    EXPECT_THAT(rig.states(), testing::Contains("Done in 0.0s - tap CTRL+ALT to talk again"));
}

TEST(RealAudio, StartToneIsPlayedWithoutBlockingAndHeardOnTheOutput) {
    if (!have_pulse()) {
        GTEST_SKIP() << "needs the PulseAudio rig (VOCARRA_TEST_PULSE)";
    }
    // The output on its own: play returns while the tone still sounds.
    {
        PortAudioOutput out;
        out.play(beep_samples(660, 0.1), 16000);
        EXPECT_GE(out.playing(), 1u);
        // Once the tone has ended its stream is closed.
        // (The rig's null sink drains slowly: up to about 2 s.)
        for (int i = 0; i < 1000 && out.playing() > 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(out.playing(), 0u);
    }
    // Through the engine: the 880 Hz start tone plays into the sink after the stream
    // has started, so the recording itself carries it.
    AudioRig rig(true);
    rig.tap();
    ASSERT_TRUE(rig.engine->recording());
    // The rig's virtual microphone delivers its first blocks up to about 1 s late.
    std::this_thread::sleep_for(3000ms);
    rig.tap();
    ASSERT_TRUE(rig.engine->wait_idle_for(WAIT_LIMIT)) << "the finishing run did not end";
    const auto heard = rig.captured.all();
    ASSERT_GE(heard.size(), 8000u);
    EXPECT_GT(tone_power(heard, 880), 10 * tone_power(heard, 440) + 1e-9);
    EXPECT_GT(tone_power(heard, 880), 10 * tone_power(heard, 660) + 1e-9);
}

void twenty_seconds_cut(const std::string& mode);

// Fast mode cuts 8 s chunks at their quietest spot; best mode also cuts at the speaker's
// pauses, from 2 s on. (The cleanup model is not loaded here: only the cuts differ.)
TEST(RealAudio, TwentySecondsAreCutIntoChunksAtQuietSpots) {
    if (!have_pulse()) {
        GTEST_SKIP() << "needs the PulseAudio rig (VOCARRA_TEST_PULSE)";
    }
    for (const std::string mode : {"fast", "best"}) {
        SCOPED_TRACE(mode);
        twenty_seconds_cut(mode);
    }
}

void twenty_seconds_cut(const std::string& mode) {
    AudioRig rig(false, mode);
    const auto wav = rig.speech(
        "The quick brown fox jumps over the lazy dog. Then it runs into the forest, where "
        "the trees are tall and the air is cool. A small bird sings on a branch. The fox "
        "stops, listens, and sits down in the soft grass. After a while the sun goes down, "
        "the sky turns orange and then dark blue. The fox walks home slowly, thinking about "
        "the long day, the bird, the trees and the river that it crossed in the morning. "
        "Tomorrow it will go out again and see what the day brings.");
    rig.tap();
    ASSERT_TRUE(rig.engine->recording());
    rig.play(wav);
    rig.tap();
    ASSERT_TRUE(rig.engine->wait_idle_for(WAIT_LIMIT)) << "the finishing run did not end";

    std::vector<std::vector<float>> pieces;
    {
        std::lock_guard guard(rig.captured.mutex);
        pieces = rig.captured.pieces;
    }
    std::size_t total = 0;
    for (const auto& p : pieces) {
        total += p.size();
    }
    ASSERT_GE(total, 16000u * 18) << "about 20 s recorded";
    // The recording stops as soon as paplay returns: at most the speech and 1.3 s for
    // paplay to start and the sink to pass the sound on.
    EXPECT_LE(static_cast<double>(total) / 16000.0, wav_seconds(wav) + 1.3);
    ASSERT_GE(pieces.size(), 3u) << "at least two chunks and the tail";
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& chunk = pieces[i];
        // Chunks are cut within the last 2 s of 8 s: never shorter than 96800 samples
        // (the first) and never longer than 128000; at pauses never shorter than 2 s.
        EXPECT_LE(chunk.size(), 128000u);
        if (mode == "fast") {
            EXPECT_GE(chunk.size(), i == 0 ? 96800u : 64000u);
        } else {
            EXPECT_GE(chunk.size(), Chunker::PAUSE_CUT_MIN);
        }
        // The cut lies in a quiet spot: the 0.1 s around it is quieter than the typical
        // 0.1 s of that chunk.
        const auto& next = pieces[i + 1];
        std::vector<float> around(chunk.end() - 800, chunk.end());
        around.insert(around.end(), next.begin(), next.begin() + 800);
        std::vector<double> energies;
        for (std::size_t k = 0; k + 1600 <= chunk.size(); k += 1600) {
            energies.push_back(rms(std::span(chunk).subspan(k, 1600)));
        }
        std::nth_element(energies.begin(), energies.begin() + energies.size() / 2, energies.end());
        EXPECT_LE(rms(around), energies[energies.size() / 2]);
    }
    EXPECT_LT(pieces.back().size(), 128000u) << "the tail is shorter than 8 s";
    if (mode == "best") {
        // The passage has a pause at least every sentence (about 3 s).
        EXPECT_GE(pieces.size(), 6u) << "best mode did not cut at the pauses";
    }
}

}  // namespace
}  // namespace vocarra::test
