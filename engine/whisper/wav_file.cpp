#include "engine/whisper/wav_file.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/constants.h"

namespace vocarra {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

}  // namespace

std::vector<float> resample(const std::vector<float>& in, int from, int to) {
    if (from == to || in.empty()) {
        return in;
    }
    std::vector<float> src = in;
    if (to < from) {
        // Box filter about one output sample wide, against aliasing.
        const int width =
            std::max(1, static_cast<int>(std::lround(static_cast<double>(from) / to)));
        if (width > 1) {
            std::vector<float> f(src.size());
            double sum = 0;
            for (std::size_t i = 0; i < src.size(); ++i) {
                sum += src[i];
                if (i >= static_cast<std::size_t>(width)) {
                    sum -= src[i - static_cast<std::size_t>(width)];
                }
                f[i] = static_cast<float>(
                    sum / std::min<std::size_t>(i + 1, static_cast<std::size_t>(width)));
            }
            src.swap(f);
        }
    }
    const auto n_out = static_cast<std::size_t>(static_cast<double>(src.size()) * to / from);
    std::vector<float> out(n_out);
    for (std::size_t i = 0; i < n_out; ++i) {
        const double pos = static_cast<double>(i) * from / to;
        const auto k = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const float a = src[std::min(k, src.size() - 1)];
        const float b = src[std::min(k + 1, src.size() - 1)];
        out[i] = static_cast<float>(a + (b - a) * frac);
    }
    return out;
}

std::vector<float> read_wav_16k_mono(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    auto bad = [&](const std::string& why) {
        return std::runtime_error(file.string() + " is not a usable WAV file: " + why);
    };
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        throw bad("no RIFF/WAVE header");
    }
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* samples = nullptr;
    std::size_t n_bytes = 0;
    for (std::size_t pos = 12; pos + 8 <= data.size();) {
        const std::uint32_t size = le32(&data[pos + 4]);
        const unsigned char* body = &data[pos + 8];
        const std::size_t avail = data.size() - (pos + 8);
        if (std::memcmp(&data[pos], "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == FORMAT_EXTENSIBLE && size >= 26 && avail >= 26) {
                format = le16(body + 24);  // the first two bytes of the sub-format GUID
            }
        } else if (std::memcmp(&data[pos], "data", 4) == 0) {
            samples = body;
            // Streamed files may give 0 or 0xFFFFFFFF: take what is there.
            n_bytes = (size == 0 || size > avail) ? avail : size;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    if (!samples || channels == 0) {
        throw bad("no format or data chunk");
    }
    if (rate < WAV_MIN_RATE || rate > WAV_MAX_RATE) {
        throw bad("its sample rate of " + std::to_string(rate) + " Hz is outside " +
                  std::to_string(WAV_MIN_RATE) + " to " + std::to_string(WAV_MAX_RATE) + " Hz");
    }
    const bool is_float = format == FORMAT_FLOAT && (bits == 32 || bits == 64);
    const bool is_pcm =
        format == FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!is_float && !is_pcm) {
        throw bad("unsupported sample format " + std::to_string(format) + "/" +
                  std::to_string(bits) + " bit");
    }
    const std::size_t width = bits / 8;
    const std::size_t frames = n_bytes / (width * channels);
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const unsigned char* p = samples + (f * channels + c) * width;
            double v = 0;
            if (is_float && bits == 32) {
                float x;
                std::memcpy(&x, p, 4);
                v = x;
            } else if (is_float) {
                double x;
                std::memcpy(&x, p, 8);
                v = x;
            } else if (bits == 8) {
                v = (p[0] - 128) / 128.0;
            } else if (bits == 16) {
                v = static_cast<std::int16_t>(le16(p)) / 32768.0;
            } else if (bits == 24) {
                std::int32_t x = p[0] | (p[1] << 8) | (p[2] << 16);
                if (x & 0x800000) {
                    x -= 0x1000000;
                }
                v = x / 8388608.0;
            } else {
                v = static_cast<std::int32_t>(le32(p)) / 2147483648.0;
            }
            sum += v;
        }
        mono[f] = static_cast<float>(sum / channels);
    }
    return resample(mono, static_cast<int>(rate), SAMPLE_RATE);
}

}  // namespace vocarra
