// gen-llm-model: writes a qwen2-architecture GGUF with the real Qwen2 tokenizer (copied
// from a vocabulary GGUF) and a ChatML chat template.
//
//   gen-llm-model --vocab ggml-vocab-qwen2.gguf --out tiny.gguf [--size tiny|1.5b|rigged]
//                 [--seed N]
//
// "tiny" is a few megabytes for tests; "1.5b" has the dimensions of Qwen2.5-1.5B-Instruct
// with the tensor types of a Q4_K_M file, for benchmarks (about 1 GB). Both have random
// weights: their answers are meaningless; the compute cost of the 1.5b one is the real one.
// "rigged" (about 40 MB) has weights set by hand so that its answer is known: the user
// message written back with a few tokens swapped (see rigged.h).
#include <ggml-cpu.h>
#include <ggml.h>
#include <gguf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rigged.h"

namespace {

struct Dims {
    int n_embd, n_layer, n_head, n_head_kv, n_ff;
    bool k_quants;  // Q4_K_M-like tensor types; otherwise small f32/q8_0 tensors
};

constexpr Dims TINY{64, 2, 4, 2, 128, false};
constexpr Dims QWEN2_5_1_5B{1536, 28, 12, 2, 8960, true};
constexpr Dims RIGGED_DIMS{gen_llm::RIGGED.n_embd, gen_llm::RIGGED.n_layer,
                           gen_llm::RIGGED.n_head, gen_llm::RIGGED.n_head_kv,
                           gen_llm::RIGGED.n_ff,   false};

constexpr const char* CHATML_TEMPLATE =
    "{% for message in messages %}"
    "{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n'}}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";

constexpr std::int32_t IM_END_TOKEN = 151645;

struct GgufDeleter {
    void operator()(gguf_context* c) const { gguf_free(c); }
};
struct GgmlDeleter {
    void operator()(ggml_context* c) const { ggml_free(c); }
};

// The layers where a Q4_K_M file keeps more bits for attn_v and ffn_down.
bool use_more_bits(int i, int n) {
    return i < n / 8 || i >= 7 * n / 8 || (i - n / 8) % 3 == 2;
}

struct TensorPlan {
    ggml_tensor* t;
    float scale;  // random values in [-scale, scale]; 1 for norms means all ones
    bool ones;
    gen_llm::RowFill fill;  // when set, the values row by row (zeros where it writes none)
};

// The values `p.fill` gives, row by row, in the tensor's type.
std::vector<std::uint8_t> filled_data(const TensorPlan& p) {
    const ggml_tensor* t = p.t;
    const std::int64_t ne0 = t->ne[0];
    const std::int64_t rows = ggml_nelements(t) / ne0;
    const std::size_t row_bytes = ggml_row_size(t->type, ne0);
    std::vector<std::uint8_t> out(row_bytes * rows);
    constexpr std::int64_t CHUNK = 1024;
    std::vector<float> f(CHUNK * ne0);
    for (std::int64_t r = 0; r < rows; r += CHUNK) {
        const std::int64_t n = std::min(CHUNK, rows - r);
        std::fill(f.begin(), f.end(), 0.0f);
        for (std::int64_t i = 0; i < n; ++i) {
            p.fill(r + i, f.data() + i * ne0);
        }
        if (t->type == GGML_TYPE_F32) {
            std::memcpy(out.data() + r * row_bytes, f.data(), n * row_bytes);
        } else {
            ggml_quantize_chunk(t->type, f.data(), out.data() + r * row_bytes, 0, n, ne0, nullptr);
        }
    }
    return out;
}

// Random data of `type` for `t`: a few rows quantized once, then repeated (the values do
// not matter, only that they are finite and of the right layout).
std::vector<std::uint8_t> tensor_data(const TensorPlan& p, std::mt19937& rng) {
    const ggml_tensor* t = p.t;
    const std::int64_t ne0 = t->ne[0];
    const std::int64_t rows = ggml_nelements(t) / ne0;
    const std::size_t row_bytes = ggml_row_size(t->type, ne0);
    std::vector<std::uint8_t> out(row_bytes * rows);
    const std::int64_t sample_rows = std::min<std::int64_t>(rows, 64);
    std::vector<float> f(sample_rows * ne0);
    std::uniform_real_distribution<float> dist(-p.scale, p.scale);
    for (auto& v : f) {
        v = p.ones ? 1.0f : dist(rng);
    }
    std::vector<std::uint8_t> sample(row_bytes * sample_rows);
    if (t->type == GGML_TYPE_F32) {
        std::memcpy(sample.data(), f.data(), sample.size());
    } else {
        ggml_quantize_chunk(t->type, f.data(), sample.data(), 0, sample_rows, ne0, nullptr);
    }
    for (std::int64_t r = 0; r < rows; r += sample_rows) {
        const std::int64_t n = std::min(sample_rows, rows - r);
        std::memcpy(out.data() + r * row_bytes, sample.data(), n * row_bytes);
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: gen-llm-model --vocab VOCAB.gguf --out OUT.gguf [--size tiny|1.5b] "
                 "[--seed N]\n       (SIZE: tiny|1.5b|rigged)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string vocab_path, out_path, size = "tiny";
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (a == "--vocab") {
            vocab_path = argv[++i];
        } else if (a == "--out") {
            out_path = argv[++i];
        } else if (a == "--size") {
            size = argv[++i];
        } else if (a == "--seed") {
            seed = static_cast<unsigned>(std::stoul(argv[++i]));
        } else {
            return usage();
        }
    }
    if (vocab_path.empty() || out_path.empty() ||
        (size != "tiny" && size != "1.5b" && size != "rigged")) {
        return usage();
    }
    const bool rigged = size == "rigged";
    const Dims d = rigged ? RIGGED_DIMS : size == "tiny" ? TINY : QWEN2_5_1_5B;

    gguf_init_params vp{true, nullptr};
    std::unique_ptr<gguf_context, GgufDeleter> vocab(gguf_init_from_file(vocab_path.c_str(), vp));
    if (!vocab) {
        std::fprintf(stderr, "gen-llm-model: cannot read %s\n", vocab_path.c_str());
        return 1;
    }
    const std::int64_t tok_key = gguf_find_key(vocab.get(), "tokenizer.ggml.tokens");
    if (tok_key < 0) {
        std::fprintf(stderr, "gen-llm-model: %s holds no tokenizer\n", vocab_path.c_str());
        return 1;
    }
    const int n_vocab = static_cast<int>(gguf_get_arr_n(vocab.get(), tok_key));

    std::unique_ptr<gguf_context, GgufDeleter> g(gguf_init_empty());
    gguf_set_kv(g.get(), vocab.get());
    gguf_set_val_str(g.get(), "general.architecture", "qwen2");
    gguf_set_val_str(g.get(), "general.name",
                     rigged           ? "vocarra-test-rigged"
                     : size == "tiny" ? "vocarra-test-tiny"
                                      : "vocarra-bench-1.5b");
    gguf_set_val_u32(g.get(), "general.file_type", d.k_quants ? 15 : 7);  // Q4_K_M / Q8_0
    gguf_set_val_u32(g.get(), "qwen2.block_count", d.n_layer);
    gguf_set_val_u32(g.get(), "qwen2.context_length", 32768);
    gguf_set_val_u32(g.get(), "qwen2.embedding_length", d.n_embd);
    gguf_set_val_u32(g.get(), "qwen2.feed_forward_length", d.n_ff);
    gguf_set_val_u32(g.get(), "qwen2.attention.head_count", d.n_head);
    gguf_set_val_u32(g.get(), "qwen2.attention.head_count_kv", d.n_head_kv);
    gguf_set_val_f32(g.get(), "qwen2.rope.freq_base",
                     rigged ? gen_llm::RIGGED_ROPE_BASE : 1000000.0f);
    gguf_set_val_f32(g.get(), "qwen2.attention.layer_norm_rms_epsilon", 1e-6f);
    gguf_set_val_u32(g.get(), "tokenizer.ggml.eos_token_id", IM_END_TOKEN);
    gguf_set_val_bool(g.get(), "tokenizer.ggml.add_bos_token", false);
    gguf_set_val_str(g.get(), "tokenizer.chat_template", CHATML_TEMPLATE);

    std::unique_ptr<gen_llm::RiggedModel> rig;
    if (rigged) {
        std::vector<std::string> texts(n_vocab);
        for (int i = 0; i < n_vocab; ++i) {
            texts[i] = gguf_get_arr_str(vocab.get(), tok_key, i);
        }
        try {
            rig = std::make_unique<gen_llm::RiggedModel>(texts, seed);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "gen-llm-model: %s\n", e.what());
            return 1;
        }
    }

    const int n_kv = d.n_embd / d.n_head * d.n_head_kv;
    ggml_init_params ip{ggml_tensor_overhead() * (16 * d.n_layer + 16), nullptr, true};
    std::unique_ptr<ggml_context, GgmlDeleter> ctx(ggml_init(ip));
    std::vector<TensorPlan> plan;
    auto add = [&](const std::string& name, ggml_type type, std::vector<std::int64_t> ne,
                   float scale, bool ones = false) {
        ggml_tensor* t = ne.size() == 1 ? ggml_new_tensor_1d(ctx.get(), type, ne[0])
                                        : ggml_new_tensor_2d(ctx.get(), type, ne[0], ne[1]);
        ggml_set_name(t, name.c_str());
        gguf_add_tensor(g.get(), t);
        plan.push_back({t, scale, ones, rig ? rig->rows(name) : gen_llm::RowFill()});
    };
    const ggml_type big = d.k_quants ? GGML_TYPE_Q4_K : GGML_TYPE_F32;
    const ggml_type more = d.k_quants ? GGML_TYPE_Q6_K : GGML_TYPE_F32;
    const float w = 1.0f / static_cast<float>(d.n_embd);
    add("token_embd.weight", d.k_quants ? GGML_TYPE_Q6_K : GGML_TYPE_Q8_0, {d.n_embd, n_vocab},
        1.0f);
    add("output_norm.weight", GGML_TYPE_F32, {d.n_embd}, 1.0f, true);
    for (int i = 0; i < d.n_layer; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".";
        const ggml_type vd = use_more_bits(i, d.n_layer) ? more : big;
        add(b + "attn_norm.weight", GGML_TYPE_F32, {d.n_embd}, 1.0f, true);
        add(b + "attn_q.weight", big, {d.n_embd, d.n_embd}, w);
        add(b + "attn_k.weight", big, {d.n_embd, n_kv}, w);
        add(b + "attn_v.weight", vd, {d.n_embd, n_kv}, w);
        add(b + "attn_q.bias", GGML_TYPE_F32, {d.n_embd}, 0.01f);
        add(b + "attn_k.bias", GGML_TYPE_F32, {n_kv}, 0.01f);
        add(b + "attn_v.bias", GGML_TYPE_F32, {n_kv}, 0.01f);
        add(b + "attn_output.weight", big, {d.n_embd, d.n_embd}, w);
        add(b + "ffn_norm.weight", GGML_TYPE_F32, {d.n_embd}, 1.0f, true);
        add(b + "ffn_gate.weight", big, {d.n_embd, d.n_ff}, w);
        add(b + "ffn_up.weight", big, {d.n_embd, d.n_ff}, w);
        add(b + "ffn_down.weight", vd, {d.n_ff, d.n_embd}, 1.0f / static_cast<float>(d.n_ff));
    }

    // Write to a temporary name and rename, so an interrupted run leaves no half file.
    const std::filesystem::path out(out_path);
    const std::filesystem::path tmp = out.string() + ".tmp";
    if (out.has_parent_path()) {
        std::filesystem::create_directories(out.parent_path());
    }
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "gen-llm-model: cannot write %s\n", tmp.string().c_str());
        return 1;
    }
    std::vector<std::uint8_t> meta(gguf_get_meta_size(g.get()));
    gguf_get_meta_data(g.get(), meta.data());
    bool ok = std::fwrite(meta.data(), 1, meta.size(), f) == meta.size();
    const std::size_t align = gguf_get_alignment(g.get());
    std::mt19937 rng(seed);
    const std::vector<std::uint8_t> zeros(align, 0);
    for (const auto& p : plan) {
        const auto data = p.fill ? filled_data(p) : tensor_data(p, rng);
        ok = ok && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        const std::size_t pad = GGML_PAD(data.size(), align) - data.size();
        ok = ok && std::fwrite(zeros.data(), 1, pad, f) == pad;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::filesystem::remove(tmp);
        std::fprintf(stderr, "gen-llm-model: writing %s failed\n", out_path.c_str());
        return 1;
    }
    std::filesystem::rename(tmp, out);
    return 0;
}
