// gen-vad-model: writes a voice-activity model file in whisper.cpp's layout for Silero VAD
// (16 kHz, version 5.1), with generated weights.
//
//   gen-vad-model OUT.bin [--speech random|always|never] [--seed N]
//
// The file loads and runs like the real model: the same header, tensor names, shapes and
// types. Its weights are random ("random": its verdicts are arbitrary), or they make every
// 32 ms window speech ("always") or none ("never"), so a test can tell what the filter's
// verdict does downstream.
#include <ggml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FILE_MAGIC = 0x67676d6c;  // "ggml", stored little-endian as "lmgg"
constexpr int32_t N_WINDOW = 512;            // samples per verdict (32 ms)
constexpr int32_t N_CONTEXT = 64;
constexpr int32_t N_FFT = 256;
constexpr int32_t N_FREQ = N_FFT / 2 + 1;  // 129
constexpr int32_t HIDDEN = 128;            // the LSTM's state and the encoder's output

struct EncoderLayer {
    int32_t in, out, kernel;
};
constexpr EncoderLayer ENCODER[] = {{N_FREQ, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};

enum class Speech { random, always, never };

class Writer {
  public:
    Writer(const std::string& path, uint32_t seed) : out_(path, std::ios::binary), rng_(seed) {
        if (!out_) {
            throw std::runtime_error("cannot write " + path);
        }
    }

    void i32(int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void u32(uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void str(const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    }

    std::vector<float> normal(std::size_t n, float stddev) {
        std::normal_distribution<float> d(0.0f, stddev);
        std::vector<float> v(n);
        for (auto& x : v) {
            x = d(rng_);
        }
        return v;
    }

    // One tensor: ne[0] is the fastest-running dimension, as in ggml. The loader wants
    // each tensor in one type: f16 for the convolution kernels, f32 for the rest.
    void tensor(const std::string& name, const std::vector<int32_t>& ne,
                const std::vector<float>& data, ggml_type type) {
        std::size_t n = 1;
        for (auto d : ne) {
            n *= static_cast<std::size_t>(d);
        }
        if (n != data.size()) {
            throw std::logic_error("tensor " + name + " has the wrong number of values");
        }
        i32(static_cast<int32_t>(ne.size()));
        i32(static_cast<int32_t>(name.size()));
        i32(static_cast<int32_t>(type));
        for (auto d : ne) {
            i32(d);
        }
        out_.write(name.data(), static_cast<std::streamsize>(name.size()));
        if (type == GGML_TYPE_F16) {
            std::vector<ggml_fp16_t> h(data.size());
            ggml_fp32_to_fp16_row(data.data(), h.data(), static_cast<int64_t>(data.size()));
            out_.write(reinterpret_cast<const char*>(h.data()),
                       static_cast<std::streamsize>(h.size() * sizeof(ggml_fp16_t)));
        } else {
            out_.write(reinterpret_cast<const char*>(data.data()),
                       static_cast<std::streamsize>(data.size() * sizeof(float)));
        }
    }

    bool ok() const { return static_cast<bool>(out_); }

  private:
    std::ofstream out_;
    std::mt19937 rng_;
};

// The short-time Fourier basis [N_FFT, 1, 2 * N_FREQ]: Hann-windowed cosines (the real
// parts) then sines (the imaginary parts), as the real model's STFT buffer holds.
std::vector<float> stft_basis() {
    std::vector<float> b(static_cast<std::size_t>(N_FFT) * 2 * N_FREQ);
    for (int32_t k = 0; k < N_FREQ; ++k) {
        for (int32_t t = 0; t < N_FFT; ++t) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / N_FFT);
            const double a = 2 * std::numbers::pi * k * t / N_FFT;
            b[static_cast<std::size_t>(k) * N_FFT + t] = static_cast<float>(w * std::cos(a));
            b[static_cast<std::size_t>(k + N_FREQ) * N_FFT + t] =
                static_cast<float>(-w * std::sin(a));
        }
    }
    return b;
}

void write_model(const std::string& path, Speech speech, uint32_t seed) {
    Writer w(path, seed);
    w.u32(FILE_MAGIC);
    w.str("silero-16k");
    for (int32_t v : {5, 1, 0}) {  // version
        w.i32(v);
    }
    w.i32(N_WINDOW);
    w.i32(N_CONTEXT);
    w.i32(static_cast<int32_t>(std::size(ENCODER)));
    for (const auto& l : ENCODER) {
        w.i32(l.in);
        w.i32(l.out);
        w.i32(l.kernel);
    }
    w.i32(HIDDEN);  // LSTM input
    w.i32(HIDDEN);  // LSTM state
    w.i32(HIDDEN);  // final convolution in
    w.i32(1);       // and out

    w.tensor("_model.stft.forward_basis_buffer", {N_FFT, 1, 2 * N_FREQ}, stft_basis(),
             GGML_TYPE_F16);
    for (std::size_t i = 0; i < std::size(ENCODER); ++i) {
        const auto& l = ENCODER[i];
        const std::string p = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        const std::size_t n = static_cast<std::size_t>(l.kernel) * l.in * l.out;
        w.tensor(p + "weight", {l.kernel, l.in, l.out},
                 w.normal(n, 1.0f / std::sqrt(static_cast<float>(l.kernel * l.in))), GGML_TYPE_F16);
        w.tensor(p + "bias", {l.out}, w.normal(static_cast<std::size_t>(l.out), 0.02f),
                 GGML_TYPE_F32);
    }
    const std::size_t gates = 4 * HIDDEN;  // input, forget, cell and output gates
    const float lstm_scale = 1.0f / std::sqrt(static_cast<float>(HIDDEN));
    w.tensor("_model.decoder.rnn.weight_ih", {HIDDEN, static_cast<int32_t>(gates)},
             w.normal(gates * HIDDEN, lstm_scale), GGML_TYPE_F32);
    w.tensor("_model.decoder.rnn.bias_ih", {static_cast<int32_t>(gates)}, w.normal(gates, 0.02f),
             GGML_TYPE_F32);
    w.tensor("_model.decoder.rnn.weight_hh", {HIDDEN, static_cast<int32_t>(gates)},
             w.normal(gates * HIDDEN, lstm_scale), GGML_TYPE_F32);
    w.tensor("_model.decoder.rnn.bias_hh", {static_cast<int32_t>(gates)}, w.normal(gates, 0.02f),
             GGML_TYPE_F32);

    // The verdict is sigmoid(weight . relu(state) + bias): without weights, the bias alone
    // decides, far beyond either side of the 0.5 threshold.
    std::vector<float> final_weight = w.normal(HIDDEN, lstm_scale);
    std::vector<float> final_bias = {0.0f};
    if (speech != Speech::random) {
        final_weight.assign(HIDDEN, 0.0f);
        final_bias = {speech == Speech::always ? 20.0f : -20.0f};
    }
    w.tensor("_model.decoder.decoder.2.weight", {HIDDEN, 1}, final_weight, GGML_TYPE_F16);
    w.tensor("_model.decoder.decoder.2.bias", {1}, final_bias, GGML_TYPE_F32);
    if (!w.ok()) {
        throw std::runtime_error("writing " + path + " failed");
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: gen-vad-model OUT.bin [--speech random|always|never] [--seed N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    Speech speech = Speech::random;
    uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--speech" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v == "random") {
                speech = Speech::random;
            } else if (v == "always") {
                speech = Speech::always;
            } else if (v == "never") {
                speech = Speech::never;
            } else {
                return usage();
            }
        } else if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::stoul(argv[++i]));
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) {
        return usage();
    }
    try {
        const std::string tmp = out + ".tmp";
        write_model(tmp, speech, seed);
        if (std::rename(tmp.c_str(), out.c_str()) != 0) {
            throw std::runtime_error("cannot move " + tmp + " to " + out);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen-vad-model: %s\n", e.what());
        return 1;
    }
    return 0;
}
