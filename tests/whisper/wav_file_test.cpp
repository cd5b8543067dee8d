#include "engine/whisper/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "tests/support/local_hub.h"

namespace vocarra {
namespace {

void put16(std::ofstream& o, std::uint16_t v) {
    o.write(reinterpret_cast<const char*>(&v), 2);
}
void put32(std::ofstream& o, std::uint32_t v) {
    o.write(reinterpret_cast<const char*>(&v), 4);
}

// A WAV file of `frames` frames: a 440 Hz tone at amplitude 0.5 in the first channel and a
// steady 0.25 in the second, so a mono mix is told apart from either channel alone.
void write_wav(const std::filesystem::path& p, std::uint16_t format, std::uint16_t bits,
               std::uint16_t channels, std::uint32_t rate, std::uint32_t frames) {
    std::ofstream o(p, std::ios::binary);
    const std::uint32_t bytes = frames * channels * (bits / 8u);
    o << "RIFF";
    put32(o, 36 + bytes + 12);
    o << "WAVE";
    o << "LIST";  // a chunk to skip
    put32(o, 4);
    o << "INFO";
    o << "fmt ";
    put32(o, 16);
    put16(o, format);
    put16(o, channels);
    put32(o, rate);
    put32(o, rate * channels * bits / 8u);
    put16(o, static_cast<std::uint16_t>(channels * bits / 8u));
    put16(o, bits);
    o << "data";
    put32(o, bytes);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double tone = 0.5 * std::sin(2 * M_PI * 440.0 * f / rate);
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double v = c == 0 ? tone : 0.25;
            if (format == 3) {
                const float x = static_cast<float>(v);
                o.write(reinterpret_cast<const char*>(&x), 4);
            } else {
                put16(o, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
            }
        }
    }
}

// Mono is the mean of the channels: for two channels the tone at half its amplitude
// (0.25) riding on half the steady level (0.125).
TEST(WavFile, ReadsPcmAndFloatAtAnyRateAsMono16k) {
    test::ScratchDir dir;
    struct Case {
        std::uint16_t format, bits, channels;
        std::uint32_t rate;
        double level, amplitude;
    };
    for (const Case c : {Case{1, 16, 1, 16000, 0.0, 0.5}, Case{1, 16, 2, 44100, 0.125, 0.25},
                         Case{3, 32, 1, 22050, 0.0, 0.5}, Case{3, 32, 2, 48000, 0.125, 0.25},
                         Case{1, 16, 1, 8000, 0.0, 0.5}}) {
        SCOPED_TRACE(testing::Message()
                     << c.format << "/" << c.bits << " x" << c.channels << " @" << c.rate);
        const auto p = dir.path() / "a.wav";
        write_wav(p, c.format, c.bits, c.channels, c.rate, c.rate);  // one second
        const auto s = read_wav_16k_mono(p);
        ASSERT_NEAR(static_cast<double>(s.size()), 16000.0, 2.0);
        double mean = 0;
        for (float x : s) {
            mean += x;
        }
        mean /= static_cast<double>(s.size());
        double peak = 0;
        for (float x : s) {
            peak = std::max(peak, std::fabs(x - mean));
        }
        EXPECT_NEAR(mean, c.level, 0.005);
        EXPECT_NEAR(peak, c.amplitude, 0.025);
    }
}

TEST(WavFile, RejectsWhatIsNotAWavFile) {
    test::ScratchDir dir;
    const auto p = dir.path() / "b.wav";
    std::ofstream(p) << "<html>not audio</html>";
    EXPECT_THROW(read_wav_16k_mono(p), std::runtime_error);
    EXPECT_THROW(read_wav_16k_mono(dir.path() / "missing.wav"), std::runtime_error);
}

}  // namespace
}  // namespace vocarra
