// The engine with its microphone's callback on a thread of its own, as the audio library
// runs it: blocks keep arriving while a dictation stops, a new one starts at once, and
// finishing runs overlap the next recording. Built into engine_tests, which also runs
// under ThreadSanitizer: it reports any access to a recording that the stream's stop does
// not order against the callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/constants.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/scripted_mic.h"

namespace vocarra::test {
namespace {

// The sample counts named in a pasted text ("n10240 n512." gives 10240 and 512).
std::vector<std::size_t> numbers_in(const std::string& text) {
    std::vector<std::size_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            std::size_t j = i;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
                ++j;
            }
            out.push_back(std::stoul(text.substr(i, j - i)));
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

TEST(ThreadedMic, DictationsStartAndStopWhileBlocksStreamIn) {
    ScriptedMic mic;
    MicScript script;
    script.samples = tone(std::size_t{20} * SAMPLE_RATE);  // 625 blocks
    script.pace = 50;                                      // a block every 0.64 ms
    script.fast_samples = script.samples.size();
    mic.set_script(script);

    Rig rig(Json::object(), nullptr, true, mic.input());
    // Each piece of audio is named by its length, so a paste tells how many samples its
    // recording held. The first recording's tail is held until every later dictation has
    // started and stopped, so finishing runs overlap the recordings after them.
    auto gate = std::make_shared<Gate>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    rig.loader->recogniser->answer = [gate, first](std::span<const float> a) {
        if (first->exchange(false)) {
            gate->hold();
        }
        return "n" + std::to_string(a.size());
    };
    rig.load();

    // Blocks each recording waits for before it stops: short ones, and ones past a chunk
    // (250 blocks), so the chunk worker runs too.
    const std::vector<std::size_t> lengths = {20, 300, 21, 22, 260, 23, 24, 25, 280, 26};
    std::vector<std::size_t> handed;  // blocks each stream handed over, start to stop
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE(i);
        const std::size_t before = mic.blocks();
        mic.hold_after(before + lengths[i]);
        rig.tap_after(0.8);  // right after the previous stop
        ASSERT_TRUE(rig.engine->recording());
        ASSERT_TRUE(mic.wait_for_blocks(before + lengths[i]));
        // The last block's callback may still run; its stream's thread is held until the
        // stop, and ordered with this thread by nothing else.
        rig.tap_after(0.8);
        ASSERT_FALSE(rig.engine->recording());
        // The stream's stop has waited for its thread: no block comes after it.
        handed.push_back(mic.blocks() - before);
        EXPECT_EQ(handed.back(), lengths[i]) << "the stream went on past its hold";
    }
    gate->open();
    ASSERT_TRUE(rig.idle());

    std::lock_guard guard(rig.typist->mutex);
    ASSERT_EQ(rig.typist->typed.size(), lengths.size());
    std::vector<std::size_t> totals;
    for (const auto& text : rig.typist->typed) {
        std::size_t total = 0;
        for (std::size_t n : numbers_in(text)) {
            total += n;
        }
        EXPECT_EQ(total % ScriptedMic::BLOCK, 0u) << "a block was split: " << text;
        totals.push_back(total / ScriptedMic::BLOCK);
    }
    // Pastes may come in any order. Each recording holds every block its stream handed
    // over, but perhaps the last: its callback may find the recording stopped (sorting
    // keeps both bounds).
    std::sort(totals.begin(), totals.end());
    std::sort(handed.begin(), handed.end());
    for (std::size_t i = 0; i < totals.size(); ++i) {
        EXPECT_LE(totals[i], handed[i]);
        EXPECT_GE(totals[i] + 1, handed[i]);
    }
}

}  // namespace
}  // namespace vocarra::test
