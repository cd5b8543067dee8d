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

// A WAV file of `frames` frames of a 440 Hz tone at amplitude 0.5 in every channel.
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
        const double v = 0.5 * std::sin(2 * M_PI * 440.0 * f / rate);
        for (std::uint16_t c = 0; c < channels; ++c) {
            if (format == 3) {
                const float x = static_cast<float>(v);
                o.write(reinterpret_cast<const char*>(&x), 4);
            } else {
                put16(o, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
            }
        }
    }
}

TEST(WavFile, ReadsPcmAndFloatAtAnyRateAsMono16k) {
    test::ScratchDir dir;
    struct Case {
        std::uint16_t format, bits, channels;
        std::uint32_t rate;
    };
    for (const Case c : {Case{1, 16, 1, 16000}, Case{1, 16, 2, 44100}, Case{3, 32, 1, 22050},
                         Case{3, 32, 2, 48000}, Case{1, 16, 1, 8000}}) {
        SCOPED_TRACE(testing::Message()
                     << c.format << "/" << c.bits << " x" << c.channels << " @" << c.rate);
        const auto p = dir.path() / "a.wav";
        write_wav(p, c.format, c.bits, c.channels, c.rate, c.rate);  // one second
        const auto s = read_wav_16k_mono(p);
        EXPECT_NEAR(static_cast<double>(s.size()), 16000.0, 2.0);
        float peak = 0;
        for (float x : s) {
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_NEAR(peak, 0.5, 0.05);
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
