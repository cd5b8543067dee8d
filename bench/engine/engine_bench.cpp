// The engine's own costs, each against a baseline measured in the same run:
//   1. the audio callback: an ordinary block against copying that block, and the block
//      that cuts a chunk at 128000 samples against copying 128000 samples (and against the
//      0.5 ms budget);
//   2. the finishing run with a fake recogniser: from the stop tap to the history record,
//      against calling the same recogniser and text passes directly (the difference is
//      what the run adds: the worker hand-over, the thread, the messages).
//
//   engine_bench [repetitions]     (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine_fakes.h"
#include "text/text.h"

namespace {

using namespace vocarra;
using namespace vocarra::test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t BLOCK = 512;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median time of `fn` in microseconds; `prepare` runs untimed before each repetition.
double time_us(
    int reps, const std::function<void()>& fn, const std::function<void()>& prepare = [] {}) {
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(reps));
    for (int i = 0; i < reps; ++i) {
        prepare();
        const auto a = Clock::now();
        fn();
        const auto b = Clock::now();
        t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    return median(std::move(t));
}

volatile float sink_value = 0;

void copy_into_new_vector(const std::vector<float>& src) {
    std::vector<float> copy(src.begin(), src.end());
    sink_value = copy[copy.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    // The engine logs every step to standard output; the figures go to standard error.
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) {
        std::fprintf(stderr, "cannot silence the log\n");
    }

    // ---- 1. The audio callback.
    Rig rig;
    rig.loader->recogniser->answer = [](std::span<const float>) { return std::string(); };
    rig.load();
    rig.engine->toggle();
    rig.drain();
    AudioBlockCallback cb;
    {
        std::lock_guard guard(rig.mic->mutex);
        cb = rig.mic->callback;
    }
    const std::vector<float> block(BLOCK, 0.01f);
    const std::vector<float> buffer(128000, 0.01f);
    // After a cut of a steady signal 31200 samples stay; 189 more blocks bring the
    // recording to 127968 samples, so the next block cuts.
    std::size_t gathered = 0;
    const auto feed_to_edge = [&] {
        while (gathered + BLOCK < 128000) {
            cb(block.data(), BLOCK);
            gathered += BLOCK;
        }
    };
    const auto cut_block = [&] {
        cb(block.data(), BLOCK);
        gathered = 31200;
    };
    // Prime: the first cut leaves the steady 31200 samples.
    feed_to_edge();
    cut_block();

    const double copy_block_us = time_us(reps * 50, [&] { copy_into_new_vector(block); });
    const double block_us = time_us(
        reps * 50,
        [&] {
            cb(block.data(), BLOCK);
            gathered += BLOCK;
        },
        [&] {
            if (gathered + BLOCK >= 128000) {
                cut_block();  // untimed: keep the timed blocks ordinary
            }
        });
    const double copy_buffer_us = time_us(reps, [&] { copy_into_new_vector(buffer); });
    const double cut_us = time_us(reps, cut_block, feed_to_edge);
    rig.advance(1.0);
    rig.engine->toggle();
    rig.engine->wait_idle();

    std::fprintf(stderr,
                 "audio callback, ordinary block of %zu samples: %.3f us "
                 "(copying the block: %.3f us, ratio %.2f)\n",
                 BLOCK, block_us, copy_block_us, block_us / copy_block_us);
    std::fprintf(stderr,
                 "audio callback, block that cuts at 128000 samples: %.1f us "
                 "(copying 128000 samples: %.1f us, ratio %.2f; budget 500 us, ratio %.3f)\n",
                 cut_us, copy_buffer_us, cut_us / copy_buffer_us, cut_us / 500.0);

    // ---- 2. The finishing run.
    std::string words;
    for (int i = 0; i < 100; ++i) {
        words += (i % 10 == 0) ? "um so the report " : "word ";
    }
    words += "send it to mira at acme dot com";
    Rig fin(Json{{"cleanup_mode", "fast"},
                 {"replacements", Json::array({Json::array({"teh", "the"})})}});
    fin.loader->recogniser->answer = [&](std::span<const float>) { return words; };
    fin.load();
    const std::vector<float> tail(16000 * 2, 0.01f);
    auto direct_model = std::make_shared<FakeRecogniser>(fin.loader->recogniser);
    const auto reps_list = fin.settings.replacements();

    const double direct_us = time_us(reps, [&] {
        std::string raw = direct_model->transcribe(tail, std::nullopt);
        raw = fix_spoken_addresses(apply_replacements(raw, reps_list));
        std::string clean = fast_cleanup(raw);
        clean = fix_spoken_addresses(apply_replacements(clean, reps_list));
        sink_value = static_cast<float>(clean.size());
    });
    const double run_us = time_us(
        reps,
        [&] {
            fin.advance(1.0);
            fin.engine->toggle();  // stop: the finishing run starts
            for (;;) {
                const UiMessage m = fin.ui.take();
                if (std::holds_alternative<HistoryMessage>(m)) {
                    break;
                }
            }
        },
        [&] {
            fin.engine->wait_idle();
            fin.drain();
            fin.advance(1.0);
            fin.engine->toggle();  // start
            fin.mic->feed(tail, BLOCK);
            fin.drain();
        });
    fin.engine->wait_idle();

    std::fprintf(stderr,
                 "finishing run, stop to record (fake recogniser, fast mode, 2 s tail): %.1f us "
                 "(the same recognition and text passes called directly: %.1f us, ratio %.2f; "
                 "the run adds %.1f us)\n",
                 run_us, direct_us, run_us / direct_us, run_us - direct_us);
    return 0;
}
