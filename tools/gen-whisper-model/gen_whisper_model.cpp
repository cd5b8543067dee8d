// gen-whisper-model: writes a whisper.cpp model file (ggml format) with random weights.
//
//   gen-whisper-model OUT.bin [--dims test|tiny|base] [--type f32|f16|q8_0] [--seed N]
//                     [--text-tokens N] [--multilingual]
//
// The file has the English-only layout (51864 tokens), or with --multilingual the
// multilingual one (51865 tokens: one more text token, then the special tokens with the
// language tokens), and loads and runs like a real checkpoint of those dimensions; its
// transcripts and detected languages are arbitrary. "test" is a very small
// model for unit tests; "tiny" and "base" have the dimensions of tiny.en and base.en, so
// compute cost matches the real ones (it does not depend on the weights' values).
#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Dims {
    int32_t n_vocab = 51864;
    int32_t n_audio_ctx = 1500;
    int32_t n_audio_state;
    int32_t n_audio_head;
    int32_t n_audio_layer;
    int32_t n_text_ctx = 448;
    int32_t n_text_state;
    int32_t n_text_head;
    int32_t n_text_layer;
    int32_t n_mels = 80;
};

constexpr int32_t FILE_MAGIC = 0x67676d6c;  // "ggml", stored little-endian as "lmgg"
constexpr int32_t N_TEXT_TOKENS = 50256;    // the tokens before the special ones
constexpr int32_t N_VOCAB_MULTILINGUAL = 51865;
constexpr int32_t N_TEXT_TOKENS_MULTILINGUAL = 50257;
constexpr int N_FFT = 400;
constexpr int SAMPLE_RATE = 16000;

Dims dims_for(const std::string& name) {
    if (name == "test") {
        return Dims{.n_audio_state = 64,
                    .n_audio_head = 2,
                    .n_audio_layer = 2,
                    .n_text_state = 64,
                    .n_text_head = 2,
                    .n_text_layer = 2};
    }
    if (name == "tiny") {
        return Dims{.n_audio_state = 384,
                    .n_audio_head = 6,
                    .n_audio_layer = 4,
                    .n_text_state = 384,
                    .n_text_head = 6,
                    .n_text_layer = 4};
    }
    if (name == "base") {
        return Dims{.n_audio_state = 512,
                    .n_audio_head = 8,
                    .n_audio_layer = 6,
                    .n_text_state = 512,
                    .n_text_head = 8,
                    .n_text_layer = 6};
    }
    throw std::runtime_error("unknown --dims " + name + " (test, tiny or base)");
}

class Writer {
  public:
    Writer(const std::string& path, ggml_type wtype, uint32_t seed)
        : out_(path, std::ios::binary), wtype_(wtype), rng_(seed) {
        if (!out_) {
            throw std::runtime_error("cannot write " + path);
        }
    }

    void i32(int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
    void f32s(const std::vector<float>& v) {
        out_.write(reinterpret_cast<const char*>(v.data()),
                   static_cast<std::streamsize>(v.size() * sizeof(float)));
    }
    void bytes(const std::string& s) {
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    }

    std::vector<float> normal(std::size_t n, float stddev, float mean = 0.0f) {
        std::normal_distribution<float> d(mean, stddev);
        std::vector<float> v(n);
        for (auto& x : v) {
            x = d(rng_);
        }
        return v;
    }

    // One tensor: ne[0] is the fastest-running dimension, as in ggml.
    void tensor(const std::string& name, std::vector<int32_t> ne, const std::vector<float>& data,
                ggml_type type) {
        i32(static_cast<int32_t>(ne.size()));
        i32(static_cast<int32_t>(name.size()));
        i32(static_cast<int32_t>(type));
        for (auto n : ne) {
            i32(n);
        }
        bytes(name);
        const int64_t n_per_row = ne[0];
        const int64_t rows = static_cast<int64_t>(data.size()) / n_per_row;
        if (type == GGML_TYPE_F32) {
            f32s(data);
        } else if (type == GGML_TYPE_F16) {
            std::vector<ggml_fp16_t> h(data.size());
            ggml_fp32_to_fp16_row(data.data(), h.data(), static_cast<int64_t>(data.size()));
            out_.write(reinterpret_cast<const char*>(h.data()),
                       static_cast<std::streamsize>(h.size() * sizeof(ggml_fp16_t)));
        } else {
            std::vector<char> q(ggml_row_size(type, n_per_row) * rows);
            ggml_quantize_chunk(type, data.data(), q.data(), 0, rows, n_per_row, nullptr);
            out_.write(q.data(), static_cast<std::streamsize>(q.size()));
        }
    }

    // A weight matrix [in, out] of the model's weight type.
    void matrix(const std::string& name, int32_t in, int32_t out) {
        tensor(name, {in, out}, normal(static_cast<std::size_t>(in) * out, 1.0f / std::sqrt(in)),
               wtype_);
    }
    void vec(const std::string& name, int32_t n, float stddev, float mean = 0.0f) {
        tensor(name, {n}, normal(static_cast<std::size_t>(n), stddev, mean), GGML_TYPE_F32);
    }
    void layer_norm(const std::string& prefix, int32_t n) {
        tensor(prefix + ".weight", {n}, std::vector<float>(n, 1.0f), GGML_TYPE_F32);
        tensor(prefix + ".bias", {n}, std::vector<float>(n, 0.0f), GGML_TYPE_F32);
    }
    void attention(const std::string& prefix, int32_t n) {
        matrix(prefix + ".query.weight", n, n);
        vec(prefix + ".query.bias", n, 0.02f);
        matrix(prefix + ".key.weight", n, n);
        matrix(prefix + ".value.weight", n, n);
        vec(prefix + ".value.bias", n, 0.02f);
        matrix(prefix + ".out.weight", n, n);
        vec(prefix + ".out.bias", n, 0.02f);
    }
    void mlp(const std::string& prefix, int32_t n) {
        matrix(prefix + ".0.weight", n, 4 * n);
        vec(prefix + ".0.bias", 4 * n, 0.02f);
        matrix(prefix + ".2.weight", 4 * n, n);
        vec(prefix + ".2.bias", n, 0.02f);
    }

    bool ok() const { return static_cast<bool>(out_); }
    ggml_type wtype() const { return wtype_; }

  private:
    std::ofstream out_;
    ggml_type wtype_;
    std::mt19937 rng_;
};

// Slaney-style mel filterbank [n_mels x (N_FFT/2 + 1)], as Whisper's feature extractor uses.
std::vector<float> mel_filters(int n_mels) {
    auto hz_to_mel = [](double hz) {
        const double f_sp = 200.0 / 3, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
        const double logstep = std::log(6.4) / 27.0;
        return hz >= min_log_hz ? min_log_mel + std::log(hz / min_log_hz) / logstep : hz / f_sp;
    };
    auto mel_to_hz = [](double mel) {
        const double f_sp = 200.0 / 3, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
        const double logstep = std::log(6.4) / 27.0;
        return mel >= min_log_mel ? min_log_hz * std::exp(logstep * (mel - min_log_mel))
                                  : f_sp * mel;
    };
    const int n_freq = N_FFT / 2 + 1;
    std::vector<double> pts(n_mels + 2);
    const double lo = hz_to_mel(0.0), hi = hz_to_mel(SAMPLE_RATE / 2.0);
    for (int i = 0; i < n_mels + 2; ++i) {
        pts[i] = mel_to_hz(lo + (hi - lo) * i / (n_mels + 1));
    }
    std::vector<float> f(static_cast<std::size_t>(n_mels) * n_freq, 0.0f);
    for (int m = 0; m < n_mels; ++m) {
        const double enorm = 2.0 / (pts[m + 2] - pts[m]);
        for (int k = 0; k < n_freq; ++k) {
            const double hz = k * static_cast<double>(SAMPLE_RATE) / N_FFT;
            const double up = (hz - pts[m]) / (pts[m + 1] - pts[m]);
            const double down = (pts[m + 2] - hz) / (pts[m + 2] - pts[m + 1]);
            f[static_cast<std::size_t>(m) * n_freq + k] =
                static_cast<float>(std::max(0.0, std::min(up, down)) * enorm);
        }
    }
    return f;
}

// The text tokens: every single byte (so any text can be tokenized), common words with a
// leading space, then made-up pieces.
std::vector<std::string> vocabulary(int32_t n_text_tokens) {
    std::vector<std::string> v;
    for (int b = 0; b < 256; ++b) {
        v.emplace_back(1, static_cast<char>(b));
    }
    const char* words[] = {"the",  "and",    "to",     "of",    "a",     "in",      "is",
                           "it",   "you",    "that",   "we",    "for",   "on",      "with",
                           "this", "be",     "are",    "hello", "world", "meeting", "email",
                           "send", "please", "thanks", "today", "call"};
    for (const char* w : words) {
        v.push_back(std::string(" ") + w);
        std::string cap = std::string(" ") + w;
        cap[1] = static_cast<char>(cap[1] - 'a' + 'A');
        v.push_back(cap);
    }
    const std::string letters = "etaoinshrdlucmfwypvbgk";
    for (int i = 0; static_cast<int32_t>(v.size()) < n_text_tokens; ++i) {
        std::string w = " ";
        for (int n = i + 1; n > 0; n /= static_cast<int>(letters.size())) {
            w += letters[static_cast<std::size_t>(n) % letters.size()];
        }
        w += "o";  // keeps every made-up piece distinct from the words above
        v.push_back(w);
    }
    return v;
}

void write_model(const std::string& path, const Dims& d, ggml_type wtype, uint32_t seed,
                 int text_tokens) {
    Writer w(path, wtype, seed);
    const int32_t ftype = wtype == GGML_TYPE_F32   ? GGML_FTYPE_ALL_F32
                          : wtype == GGML_TYPE_F16 ? GGML_FTYPE_MOSTLY_F16
                                                   : GGML_FTYPE_MOSTLY_Q8_0;
    w.i32(FILE_MAGIC);
    for (int32_t v :
         {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_text_ctx,
          d.n_text_state, d.n_text_head, d.n_text_layer, d.n_mels, ftype}) {
        w.i32(v);
    }
    w.i32(d.n_mels);
    w.i32(N_FFT / 2 + 1);
    w.f32s(mel_filters(d.n_mels));

    const bool multilingual = d.n_vocab >= N_VOCAB_MULTILINGUAL;
    const int32_t n_text_tokens = multilingual ? N_TEXT_TOKENS_MULTILINGUAL : N_TEXT_TOKENS;
    const auto vocab = vocabulary(n_text_tokens);
    w.i32(static_cast<int32_t>(vocab.size()));
    for (const auto& t : vocab) {
        w.i32(static_cast<int32_t>(t.size()));
        w.bytes(t);
    }

    const ggml_type conv_type = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const int32_t as = d.n_audio_state, ts = d.n_text_state;

    // Encoder: sinusoidal positions as in Whisper, random everything else.
    std::vector<float> pos(static_cast<std::size_t>(as) * d.n_audio_ctx);
    for (int32_t p = 0; p < d.n_audio_ctx; ++p) {
        for (int32_t i = 0; i < as / 2; ++i) {
            const double rate = std::exp(-std::log(10000.0) * i / (as / 2 - 1));
            pos[static_cast<std::size_t>(p) * as + i] = static_cast<float>(std::sin(p * rate));
            pos[static_cast<std::size_t>(p) * as + as / 2 + i] =
                static_cast<float>(std::cos(p * rate));
        }
    }
    w.tensor("encoder.positional_embedding", {as, d.n_audio_ctx}, pos, GGML_TYPE_F32);
    w.tensor(
        "encoder.conv1.weight", {3, d.n_mels, as},
        w.normal(static_cast<std::size_t>(3) * d.n_mels * as, 1.0f / std::sqrt(3.0f * d.n_mels)),
        conv_type);
    w.tensor("encoder.conv1.bias", {1, as}, w.normal(as, 0.02f), GGML_TYPE_F32);
    w.tensor("encoder.conv2.weight", {3, as, as},
             w.normal(static_cast<std::size_t>(3) * as * as, 1.0f / std::sqrt(3.0f * as)),
             conv_type);
    w.tensor("encoder.conv2.bias", {1, as}, w.normal(as, 0.02f), GGML_TYPE_F32);
    for (int32_t l = 0; l < d.n_audio_layer; ++l) {
        const std::string p = "encoder.blocks." + std::to_string(l);
        w.layer_norm(p + ".attn_ln", as);
        w.attention(p + ".attn", as);
        w.layer_norm(p + ".mlp_ln", as);
        w.mlp(p + ".mlp", as);
    }
    w.layer_norm("encoder.ln_post", as);

    // Decoder. Random weights alone would decode until the window is full, with
    // near-uniform token odds that set off every temperature fallback; real speech gives
    // a few confident tokens per second and then the end-of-text token. So the token
    // embeddings are scaled for confident picks, and the positional embedding grows along
    // one direction that the end-of-text embedding points to, which makes it win after
    // about `text_tokens` positions.
    const float root = std::sqrt(static_cast<float>(ts));
    std::vector<float> dir = w.normal(static_cast<std::size_t>(ts), 1.0f);
    float mean = 0, norm = 0;
    for (float x : dir) {
        mean += x / static_cast<float>(ts);
    }
    for (auto& x : dir) {
        x -= mean;  // layer norm removes the mean: keep the direction free of it
        norm += x * x;
    }
    for (auto& x : dir) {
        x /= std::sqrt(norm);
    }
    std::vector<float> dpos = w.normal(static_cast<std::size_t>(ts) * d.n_text_ctx, 0.02f);
    for (int32_t p = 0; p < d.n_text_ctx; ++p) {
        const float a =
            30.0f * root / 8.0f * static_cast<float>(p) / static_cast<float>(text_tokens);
        for (int32_t i = 0; i < ts; ++i) {
            dpos[static_cast<std::size_t>(p) * ts + i] += a * dir[static_cast<std::size_t>(i)];
        }
    }
    w.tensor("decoder.positional_embedding", {ts, d.n_text_ctx}, dpos, GGML_TYPE_F32);
    std::vector<float> emb = w.normal(static_cast<std::size_t>(ts) * d.n_vocab, 8.0f / root);
    const int32_t TOKEN_EOT = n_text_tokens;  // the first special token
    for (int32_t i = 0; i < ts; ++i) {
        emb[static_cast<std::size_t>(TOKEN_EOT) * ts + i] =
            48.0f / root * dir[static_cast<std::size_t>(i)];
    }
    w.tensor("decoder.token_embedding.weight", {ts, d.n_vocab}, emb, wtype);
    for (int32_t l = 0; l < d.n_text_layer; ++l) {
        const std::string p = "decoder.blocks." + std::to_string(l);
        w.layer_norm(p + ".attn_ln", ts);
        w.attention(p + ".attn", ts);
        w.layer_norm(p + ".cross_attn_ln", ts);
        w.attention(p + ".cross_attn", ts);
        w.layer_norm(p + ".mlp_ln", ts);
        w.mlp(p + ".mlp", ts);
    }
    w.layer_norm("decoder.ln", ts);
    if (!w.ok()) {
        throw std::runtime_error("writing " + path + " failed");
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: gen-whisper-model OUT.bin [--dims test|tiny|base] "
                 "[--type f32|f16|q8_0] [--seed N] [--text-tokens N] [--multilingual]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, dims = "test", type = "f16";
    uint32_t seed = 1;
    int text_tokens = 24;
    bool multilingual = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--multilingual") {
            multilingual = true;
        } else if ((a == "--dims" || a == "--type" || a == "--seed" || a == "--text-tokens") &&
                   i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--dims") {
                dims = v;
            } else if (a == "--type") {
                type = v;
            } else if (a == "--seed") {
                seed = static_cast<uint32_t>(std::stoul(v));
            } else {
                text_tokens = std::max(1, std::stoi(v));
            }
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) {
        return usage();
    }
    ggml_type wtype;
    if (type == "f32") {
        wtype = GGML_TYPE_F32;
    } else if (type == "f16") {
        wtype = GGML_TYPE_F16;
    } else if (type == "q8_0") {
        wtype = GGML_TYPE_Q8_0;
    } else {
        return usage();
    }
    try {
        const std::string tmp = out + ".tmp";
        Dims d = dims_for(dims);
        if (multilingual) {
            d.n_vocab = N_VOCAB_MULTILINGUAL;
        }
        write_model(tmp, d, wtype, seed, text_tokens);
        if (std::rename(tmp.c_str(), out.c_str()) != 0) {
            throw std::runtime_error("cannot move " + tmp + " to " + out);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen-whisper-model: %s\n", e.what());
        return 1;
    }
    return 0;
}
