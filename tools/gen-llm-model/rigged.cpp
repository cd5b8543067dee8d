#include "rigged.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace gen_llm {

namespace {

// The parts of the residual stream (offsets into n_embd).
constexpr int IDENT = 0;    // identity code c, 64 values
constexpr int MATCH = 64;   // this token's match code m, 48 values
constexpr int PREV1 = 128;  // m of the previous token
constexpr int PREV2 = 192;  // m of the token before that
constexpr int C_DIM = 64;
constexpr int M_DIM = 48;
constexpr int HEAD = 128;  // values per head (n_embd / n_head)
constexpr int PAIRS = HEAD / 2;

// Positional heads use the fastest rotary pairs; the induction head's content sits on the
// slowest ones (pairs PAIRS - M_DIM .. PAIRS - 1, whose angle stays under 0.01 rad).
constexpr int POS_PAIRS = 8;
constexpr int CONTENT_PAIR = PAIRS - M_DIM;
// Query and key length on each positional pair: the score of the chosen distance beats its
// neighbours' by 0.52 * POS_AMP^2 / sqrt(HEAD), about 30 (a weight of e^-30 elsewhere).
constexpr float POS_AMP = 25.5f;
// The same for the induction head: a full match scores 2 * CONTENT_AMP^2 / sqrt(HEAD), a
// match of one token of the two about half of that.
constexpr float CONTENT_AMP = 31.6f;
// The output head's gain on IDENT: the right token's logit leads a random code's by ~8.
constexpr float OUT_GAIN = 3.0f;
// A swapped-in token's identity code is its source's, this much longer: it wins wherever
// the source would.
constexpr float SWAP_GAIN = 1.25f;

// A token's stream after the embedding is c and m (two unit vectors); after layer 0 it also
// holds PREV1 and PREV2. RMS normalisation multiplies by sqrt(n_embd / parts).
const float NORM_L0 = std::sqrt(256.0f / 2.0f);
const float NORM_L1 = std::sqrt(256.0f / 4.0f);

std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A random unit vector of `n` values for (key, salt).
void unit_vector(std::uint64_t key, std::uint64_t salt, int n, float* out) {
    double sum = 0;
    for (int i = 0; i < n; i += 2) {
        const std::uint64_t h = splitmix(key * 0x100000001B3ull + salt * 7919 + i);
        const double u1 = (static_cast<double>(h >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = (static_cast<double>(splitmix(h) >> 11) + 0.5) / 9007199254740992.0;
        const double r = std::sqrt(-2.0 * std::log(u1));
        out[i] = static_cast<float>(r * std::cos(6.283185307179586 * u2));
        if (i + 1 < n) {
            out[i + 1] = static_cast<float>(r * std::sin(6.283185307179586 * u2));
        }
    }
    for (int i = 0; i < n; ++i) {
        sum += static_cast<double>(out[i]) * out[i];
    }
    const float inv = static_cast<float>(1.0 / std::sqrt(sum));
    for (int i = 0; i < n; ++i) {
        out[i] *= inv;
    }
}

float rotary_angle(int pair) {
    return std::pow(RIGGED_ROPE_BASE, -2.0f * static_cast<float>(pair) / HEAD);
}

// Query or key bias of a head (`head` * HEAD values in) that peaks at `distance` tokens
// back: the query is turned back by the angle of `distance`, the key is not turned.
void positional_bias(int head, int distance, bool query, float* out) {
    for (int p = 0; p < POS_PAIRS; ++p) {
        const float a = query ? -rotary_angle(p) * static_cast<float>(distance) : 0.0f;
        // Rotary pairs of the NeoX layout: value p and value p + HEAD / 2.
        out[head * HEAD + p] = POS_AMP * std::cos(a);
        out[head * HEAD + p + PAIRS] = POS_AMP * std::sin(a);
    }
}

std::int64_t find_token(const std::vector<std::string>& tokens, std::string_view text) {
    const auto it = std::find(tokens.begin(), tokens.end(), text);
    if (it == tokens.end()) {
        throw std::runtime_error("the vocabulary has no token \"" + std::string(text) + "\"");
    }
    return it - tokens.begin();
}

// A matrix of rows x cols given by its nonzero entries.
struct Sparse {
    std::vector<std::vector<std::pair<int, float>>> rows;
    explicit Sparse(int n) : rows(n) {}
    void set(int r, int c, float v) { rows[r].push_back({c, v}); }
    RowFill fill(int cols) const {
        return [this_rows = rows, cols](std::int64_t r, float* out) {
            std::fill(out, out + cols, 0.0f);
            for (const auto& [c, v] : this_rows[r]) {
                out[c] = v;
            }
        };
    }
};

RowFill vector_fill(std::vector<float> v) {
    return [v = std::move(v)](std::int64_t, float* out) { std::copy(v.begin(), v.end(), out); };
}

}  // namespace

RiggedModel::RiggedModel(const std::vector<std::string>& tokens, unsigned seed)
    : seed_(seed), user_(find_token(tokens, "user")), assistant_(find_token(tokens, "assistant")) {
    for (const auto& [from, to] : RIGGED_SWAPS) {
        swaps_.push_back({find_token(tokens, from), find_token(tokens, to)});
    }
}

void RiggedModel::_code(std::int64_t token, float* out) const {
    std::fill(out, out + RIGGED.n_embd, 0.0f);
    std::int64_t ident = token;
    float gain = 1.0f;
    for (const auto& [from, to] : swaps_) {
        if (token == to) {
            ident = from;
            gain = SWAP_GAIN;
        }
    }
    unit_vector(static_cast<std::uint64_t>(ident), seed_ * 2 + 0, C_DIM, out + IDENT);
    for (int i = 0; i < C_DIM; ++i) {
        out[IDENT + i] *= gain;
    }
    // A swapped-in token matches as its source, so the copy goes on after it.
    const std::int64_t match = token == assistant_ ? user_ : ident;
    unit_vector(static_cast<std::uint64_t>(match), seed_ * 2 + 1, M_DIM, out + MATCH);
}

RowFill RiggedModel::rows(const std::string& name) const {
    const int n = RIGGED.n_embd;
    if (name == "token_embd.weight") {
        return [this](std::int64_t row, float* out) { _code(row, out); };
    }
    if (name == "output_norm.weight") {
        std::vector<float> w(n, 0.0f);
        std::fill(w.begin() + IDENT, w.begin() + IDENT + C_DIM, OUT_GAIN);
        return vector_fill(std::move(w));
    }
    const bool l0 = name.rfind("blk.0.", 0) == 0;
    const std::string part = name.substr(name.find('.', 4) + 1);
    if (part == "attn_norm.weight" || part == "ffn_norm.weight") {
        return vector_fill(std::vector<float>(n, 1.0f));
    }
    Sparse m(n);
    std::vector<float> bias(n, 0.0f);
    if (l0) {
        // Head 0 looks one token back, head 1 two; both carry m into PREV1 and PREV2.
        if (part == "attn_q.bias" || part == "attn_k.bias") {
            positional_bias(0, 1, part == "attn_q.bias", bias.data());
            positional_bias(1, 2, part == "attn_q.bias", bias.data());
            return vector_fill(std::move(bias));
        }
        for (int j = 0; j < M_DIM; ++j) {
            if (part == "attn_v.weight") {
                m.set(j, MATCH + j, 1.0f / NORM_L0);
                m.set(HEAD + j, MATCH + j, 1.0f / NORM_L0);
            } else if (part == "attn_output.weight") {
                m.set(PREV1 + j, j, 1.0f);
                m.set(PREV2 + j, HEAD + j, 1.0f);
            }
        }
    } else {
        // Head 0 is the induction head; head 1 looks at its own position and takes this
        // token's codes out of the stream.
        if (part == "attn_q.bias" || part == "attn_k.bias") {
            positional_bias(1, 0, part == "attn_q.bias", bias.data());
            return vector_fill(std::move(bias));
        }
        const float g = CONTENT_AMP / NORM_L1;
        for (int j = 0; j < M_DIM; ++j) {
            if (part == "attn_q.weight") {
                m.set(CONTENT_PAIR + j, MATCH + j, g);
                m.set(CONTENT_PAIR + PAIRS + j, PREV1 + j, g);
            } else if (part == "attn_k.weight") {
                m.set(CONTENT_PAIR + j, PREV1 + j, g);
                m.set(CONTENT_PAIR + PAIRS + j, PREV2 + j, g);
            }
        }
        for (int j = 0; j < C_DIM; ++j) {
            if (part == "attn_v.weight") {
                m.set(j, IDENT + j, 1.0f / NORM_L1);
                m.set(HEAD + j, IDENT + j, 1.0f / NORM_L1);
            } else if (part == "attn_output.weight") {
                m.set(IDENT + j, j, 1.0f);
                m.set(IDENT + j, HEAD + j, -1.0f);
            }
        }
        for (int j = 0; j < M_DIM; ++j) {
            if (part == "attn_v.weight") {
                m.set(HEAD + C_DIM + j, MATCH + j, 1.0f / NORM_L1);
            } else if (part == "attn_output.weight") {
                m.set(MATCH + j, HEAD + C_DIM + j, -1.0f);
            }
        }
    }
    if (part.size() > 5 && part.compare(part.size() - 5, 5, ".bias") == 0) {
        return vector_fill(std::move(bias));
    }
    // The feed-forward weights stay zero: the stream is what attention wrote.
    if (part == "attn_q.weight" || part == "attn_k.weight" || part == "attn_v.weight" ||
        part == "attn_output.weight") {
        return m.fill(n);
    }
    return [](std::int64_t, float*) {};  // the caller's zeros
}

}  // namespace gen_llm
