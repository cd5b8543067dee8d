// Cutting a recording into chunks: where the cuts fall and what is left as the tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/chunker.h"

namespace vocarra {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A rising ramp: every window is louder than the one before, so a cut falls at the
// start of the searched 2 s (31200 samples before the end), and each sample is told
// apart from the others.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = static_cast<float>(i) * 1e-6f;
    }
    return a;
}

struct Cuts {
    std::vector<std::size_t> chunk_sizes;
    std::vector<float> joined;  // the chunks and the rest, in order
    std::size_t rest = 0;
};

Cuts feed(const std::vector<float>& audio, const std::vector<std::size_t>& blocks) {
    Cuts r;
    Chunker chunker;
    std::size_t at = 0;
    for (std::size_t i = 0; at < audio.size(); ++i) {
        const std::size_t n = std::min(blocks[std::min(i, blocks.size() - 1)], audio.size() - at);
        if (auto chunk = chunker.add(std::span<const float>(audio).subspan(at, n))) {
            r.chunk_sizes.push_back(chunk->size());
            r.joined.insert(r.joined.end(), chunk->begin(), chunk->end());
        }
        at += n;
    }
    EXPECT_EQ(chunker.size(), audio.size() - r.joined.size());
    const std::vector<float> rest = chunker.take_rest();
    r.rest = rest.size();
    r.joined.insert(r.joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(chunker.size(), 0u);
    EXPECT_TRUE(chunker.take_rest().empty());
    return r;
}

TEST(Chunker, CutsTable) {
    struct Case {
        const char* name;
        std::vector<float> audio;
        std::vector<std::size_t> blocks;  // sizes in turn; the last one repeats
        std::vector<std::size_t> chunks;
        std::size_t rest;
    };
    auto quiet_at_100000 = std::vector<float>(128000, 0.5f);
    std::fill(quiet_at_100000.begin() + 100000, quiet_at_100000.begin() + 101600, 0.0f);
    const std::vector<Case> cases = {
        {"one sample short of 8 s: nothing cut", ramp(127999), {1000}, {}, 127999},
        {"exactly 8 s in whole blocks: one cut", ramp(128000), {1000}, {96800}, 31200},
        {"8 s reached inside a block: the whole block is in", ramp(128500), {1000}, {96800}, 31700},
        {"16 s: the carried part and 96800 more make the second cut",
         ramp(225600),
         {800},
         {96800, 96800},
         32000},
        {"the cut follows the quiet spot", quiet_at_100000, {1000}, {100800}, 27200},
        {"one block of 20 s: one cut per block", ramp(320000), {320000}, {288800}, 31200},
        {"a block after a long one cuts again", ramp(320001), {320000, 1}, {288800}, 31201},
        {"all not a number: the whole buffer is a chunk",
         std::vector<float>(128000, NaN),
         {4000},
         {128000},
         0},
        {"empty", {}, {1000}, {}, 0},
    };
    for (const auto& c : cases) {
        const Cuts r = feed(c.audio, c.blocks);
        EXPECT_EQ(r.chunk_sizes, c.chunks) << c.name;
        EXPECT_EQ(r.rest, c.rest) << c.name;
        if (std::none_of(c.audio.begin(), c.audio.end(), [](float v) { return v != v; })) {
            EXPECT_EQ(r.joined, c.audio) << c.name << ": samples lost, doubled or reordered";
        }
    }
}

TEST(Chunker, TailOfHalfASecondOrMoreIsTranscribed) {
    EXPECT_FALSE(Chunker::tail_worth_transcribing(0));
    EXPECT_FALSE(Chunker::tail_worth_transcribing(7999));
    EXPECT_TRUE(Chunker::tail_worth_transcribing(8000));
}

}  // namespace
}  // namespace vocarra
