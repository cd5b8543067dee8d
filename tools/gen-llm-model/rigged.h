// The rigged "copy" model: weights set by hand so that the model's answer is known. It
// writes the user message of a ChatML prompt back, token by token, with a few tokens
// swapped for others (RIGGED_SWAPS), then the end-of-turn token.
//
// How it works (two layers, two heads each, a residual stream of named parts):
//   - Each token has an identity code c (read back by the tied output head) and a match
//     code m, both random unit vectors; "assistant" shares the match code of "user", and a
//     swapped-in token its source's codes (the identity code longer, so that it wins).
//   - Layer 0: two heads whose queries and keys are constant (biases only), so their scores
//     depend on the distance alone through the rotary angles: one looks one token back,
//     one two tokens back. They copy m of those tokens into the parts PREV1 and PREV2.
//   - Layer 1, head 0 (induction): the query is (m of this token, m of the previous one) and
//     each key is (PREV1, PREV2) of its position, both on the slowest rotary pairs where the
//     position hardly turns them. The best key is the token that followed the same two
//     tokens earlier; its identity code goes into the part IDENT.
//     Head 1 looks at its own position and subtracts this token's codes from the stream.
//   - The output head reads IDENT only: the next token is the one that came after the same
//     pair of tokens in the prompt. At "<|im_start|>assistant\n" that is the user message's
//     first token (the pair "user\n"); after its last token, "<|im_end|>".
// A pair of tokens that occurs twice (in the user text, or also in the system message)
// makes the answer a mixture there; the tests use texts without one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen_llm {

struct RiggedShape {
    int n_embd = 256, n_layer = 2, n_head = 2, n_head_kv = 2, n_ff = 32;
};
inline constexpr RiggedShape RIGGED;
// A rotary base so large that all but the first few pairs of each head stay still over
// the whole context.
inline constexpr float RIGGED_ROPE_BASE = 1e30f;

// Tokens the answer replaces (the first by the second), by their vocabulary text.
inline constexpr const char* RIGGED_SWAPS[][2] = {{"hello", "Hello"}, {"Ġi", "ĠI"}};

// Writes one row (`cols` values) of a tensor.
using RowFill = std::function<void(std::int64_t row, float* out)>;

class RiggedModel {
  public:
    // `tokens` are the vocabulary's texts, in id order. Throws std::runtime_error when a
    // token the construction needs is missing.
    RiggedModel(const std::vector<std::string>& tokens, unsigned seed);

    // The rows of the named tensor ("token_embd.weight", "blk.1.attn_q.weight", ...).
    RowFill rows(const std::string& name) const;

  private:
    void _code(std::int64_t token, float* out) const;

    unsigned seed_;
    std::int64_t user_ = -1, assistant_ = -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> swaps_;
};

}  // namespace gen_llm
