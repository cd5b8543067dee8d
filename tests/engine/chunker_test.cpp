// Cutting a recording into chunks: where the cuts fall and what is left as the tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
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

Cuts feed(const std::vector<float>& audio, const std::vector<std::size_t>& blocks,
          bool cut_at_pauses = false) {
    Cuts r;
    Chunker chunker(cut_at_pauses);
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

// Speech and pauses, in samples: a positive count is speech (a loud 0.2), a negative one
// a pause (the quiet room of a laptop microphone, 0.0005).
std::vector<float> spoken(const std::vector<long>& spans) {
    std::vector<float> a;
    for (const long n : spans) {
        a.insert(a.end(), static_cast<std::size_t>(n < 0 ? -n : n), n < 0 ? 0.0005f : 0.2f);
    }
    return a;
}

TEST(Chunker, CutsAtPausesTable) {
    constexpr std::size_t F = Chunker::FRAME;  // 256 samples, 16 ms
    constexpr long PAUSE = 20 * F;             // 320 ms, twice the pause it takes
    // A pause's cut falls PAUSE_FRAMES / 2 frames into it, once PAUSE_FRAMES are quiet.
    constexpr std::size_t INTO = Chunker::PAUSE_FRAMES * F / 2;
    struct Case {
        const char* name;
        std::vector<float> audio;
        bool cut_at_pauses;
        std::vector<std::size_t> chunks;
        std::size_t rest;
    };
    const std::vector<Case> cases = {
        {"a pause after 2.56 s of speech: cut in it",
         spoken({160 * F, -PAUSE, 125 * F}),
         true,
         {160 * F + INTO},
         20 * F - INTO + 125 * F},
        {"the same without pause cuts: nothing cut before 8 s",
         spoken({160 * F, -PAUSE, 125 * F}),
         false,
         {},
         305 * F},
        {"a pause before 2 s is no cut; the next one is",
         spoken({60 * F, -PAUSE, 80 * F, -PAUSE, 40 * F}),
         true,
         {160 * F + INTO},
         20 * F - INTO + 40 * F},
        {"a gap of 144 ms inside a phrase is no pause",
         spoken({160 * F, -static_cast<long>(9 * F), 125 * F}),
         true,
         {},
         294 * F},
        {"a long pause is cut once; the next after speech again",
         spoken({160 * F, -static_cast<long>(100 * F), 160 * F, -PAUSE, 10 * F}),
         true,
         {160 * F + INTO, 100 * F - INTO + 160 * F + INTO},
         20 * F - INTO + 10 * F},
        {"quiet speech below the floor: no pause cuts",
         std::vector<float>(200 * F, 0.001f),
         true,
         {},
         200 * F},
        {"silence: cut as without pause cuts",
         std::vector<float>(128000, 0.0f),
         true,
         {96800},
         31200},
    };
    for (const auto& c : cases) {
        for (const std::size_t block : {std::size_t{512}, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            const Cuts r = feed(c.audio, {block}, c.cut_at_pauses);
            // A cut is taken at the block that brings it: in blocks of 1000 the pause is
            // seen a little later, but the cut falls at the same sample.
            EXPECT_EQ(r.chunk_sizes, c.chunks);
            EXPECT_EQ(r.rest, c.rest);
            EXPECT_EQ(r.joined, c.audio) << "samples lost, doubled or reordered";
        }
    }
}

// While the engine is behind (a chunk not yet transcribed, a piece being cleaned) no pause
// cut is taken; one is once it catches up while the pause lasts, at the middle of the
// pause so far.
TEST(Chunker, APauseCutWaitsUntilItMayBeTaken) {
    constexpr std::size_t F = Chunker::FRAME;
    constexpr long L = static_cast<long>(F);
    const std::vector<float> audio = spoken({160 * L, -40 * L, 100 * L});
    for (const std::size_t allowed_from : {std::size_t{0}, 175 * F, 190 * F, 250 * F}) {
        SCOPED_TRACE(allowed_from);
        Chunker chunker(true);
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < audio.size(); at += F) {
            if (auto c =
                    chunker.add(std::span<const float>(audio).subspan(at, F), at >= allowed_from)) {
                cuts.push_back(c->size());
            }
        }
        if (allowed_from == 0) {
            EXPECT_EQ(cuts, std::vector<std::size_t>{165 * F});
        } else if (allowed_from == 175 * F) {
            // Allowed from frame 175 on: 16 frames of pause so far, cut after 8.
            EXPECT_EQ(cuts, std::vector<std::size_t>{168 * F});
        } else if (allowed_from == 190 * F) {
            EXPECT_EQ(cuts, std::vector<std::size_t>{175 * F + F / 2});
        } else {
            EXPECT_TRUE(cuts.empty()) << "cut after the pause had ended";
        }
    }
}

TEST(Chunker, TailOfHalfASecondOrMoreIsTranscribed) {
    EXPECT_FALSE(Chunker::tail_worth_transcribing(0));
    EXPECT_FALSE(Chunker::tail_worth_transcribing(7999));
    EXPECT_TRUE(Chunker::tail_worth_transcribing(8000));
}

// Which rests the finishing run transcribes. After a pause cut: the rest when it holds
// speech, however short (a word said after the pause), and not the rest of the pause alone,
// however long (a speech model may hear words in it). Otherwise: half a second or more.
TEST(Chunker, TheRestAfterAPauseCutIsTranscribedWhenItHoldsSpeech) {
    constexpr long F = static_cast<long>(Chunker::FRAME);
    const auto soft_word_after_pause = [] {
        std::vector<float> a = spoken({160 * F, -20 * F});
        a.insert(a.end(), 12 * Chunker::FRAME, 0.01f);  // -26 dB from the loudest
        const std::vector<float> after = spoken({-60 * F});
        a.insert(a.end(), after.begin(), after.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<float> audio;
        bool cut_at_pauses;
        bool transcribed;
    };
    const std::vector<Case> cases = {
        {"a word of 0.2 s after the pause", spoken({160 * F, -20 * F, 12 * F}), true, true},
        {"a soft word after the pause", soft_word_after_pause(), true, true},
        {"the rest of the pause alone", spoken({160 * F, -20 * F}), true, false},
        {"a second of silence after the pause", spoken({160 * F, -80 * F}), true, false},
        {"no pause cut: the short recording as before", spoken({12 * F}), true, false},
        {"no pause cut: a silent second as before", spoken({-60 * F}), true, true},
        {"without pause cuts: the whole recording", spoken({160 * F, -20 * F, 12 * F}), false,
         true},
        {"without pause cuts: too short", spoken({12 * F}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chunker chunker(c.cut_at_pauses);
        for (std::size_t at = 0; at < c.audio.size(); at += 512) {
            chunker.add(std::span<const float>(c.audio).subspan(
                at, std::min<std::size_t>(512, c.audio.size() - at)));
        }
        const std::vector<float> rest = chunker.take_rest();
        EXPECT_EQ(chunker.rest_worth_transcribing(rest.size()), c.transcribed);
    }
}

}  // namespace
}  // namespace vocarra
