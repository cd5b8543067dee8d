// whisper_bench [MODEL.bin] [--runs N]
//
// Times the speech recogniser on a model with base.en dimensions at q8_0 (generated; the
// compute cost does not depend on the weights' values), 2 threads:
//   - loading the model;
//   - an 8 s chunk and a 3 s tail with the full 30 s encoder window against the window
//     sized to the audio (real-time factor = seconds of work per second of audio);
//   - two 8 s chunks at once (a chunk and a finishing tail overlapping), serialised on one
//     decoder state against one state each.
// Prints medians and the ratios against each baseline.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "engine/whisper/whisper_recogniser.h"
#include "tests/support/voice_like.h"

namespace {

using vocarra::SAMPLE_RATE;
using vocarra::WhisperOptions;
using vocarra::WhisperRecogniser;
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using vocarra::test::voice_like;

// CPU seconds of this process: with one thread, the work done, whatever else runs.
double cpu_seconds_of(const std::function<void()>& f) {
    const std::clock_t c0 = std::clock();
    f();
    return static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
}

WhisperOptions options(bool fit, int parallel, int threads = 2) {
    WhisperOptions o;
    o.threads = threads;
    o.fit_window = fit;
    o.max_parallel = parallel;
    o.warm_up = false;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
    std::string model = VOCARRA_WHISPER_BENCH_MODEL;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            model = a;
        }
    }
    std::printf("model %s, 2 threads, median of %d runs\n", model.c_str(), runs);

    std::vector<double> loads;
    for (int r = 0; r < runs; ++r) {
        loads.push_back(
            seconds_of([&] { WhisperRecogniser m(model, std::nullopt, options(true, 1)); }));
    }
    std::printf("load: %.3f s\n", median(loads));
    std::fflush(stdout);

    WhisperRecogniser full(model, std::nullopt, options(false, 1));
    WhisperRecogniser fitted(model, std::nullopt, options(true, 1));
    for (double secs : {8.0, 3.0}) {
        const auto audio = voice_like(secs, 1);
        // The first calls pay for buffers; their texts show how much was decoded.
        const std::string ta_text = full.transcribe(audio, std::nullopt);
        const std::string tb_text = fitted.transcribe(audio, std::nullopt);
        std::printf("%.0f s audio decodes to %zu / %zu characters\n", secs, ta_text.size(),
                    tb_text.size());
        std::vector<double> a, b;
        for (int r = 0; r < runs; ++r) {
            a.push_back(seconds_of([&] { full.transcribe(audio, std::nullopt); }));
            b.push_back(seconds_of([&] { fitted.transcribe(audio, std::nullopt); }));
        }
        const double ta = median(a), tb = median(b);
        std::printf(
            "%.0f s audio: full window %.3f s (RTF %.3f), fitted window (%d frames) %.3f s "
            "(RTF %.3f), speed-up %.2fx\n",
            secs, ta, ta / secs, vocarra::fitted_audio_ctx(audio.size(), 1500), tb, tb / secs,
            ta / tb);
    }

    // The same with one thread, as CPU time: a measure of work that other programs on a
    // busy machine cannot distort.
    WhisperRecogniser full1(model, std::nullopt, options(false, 1, 1));
    WhisperRecogniser fitted1(model, std::nullopt, options(true, 1, 1));
    for (double secs : {8.0, 3.0}) {
        const auto audio = voice_like(secs, 1);
        full1.transcribe(audio, std::nullopt);
        fitted1.transcribe(audio, std::nullopt);
        std::vector<double> a, b;
        for (int r = 0; r < runs; ++r) {
            a.push_back(cpu_seconds_of([&] { full1.transcribe(audio, std::nullopt); }));
            b.push_back(cpu_seconds_of([&] { fitted1.transcribe(audio, std::nullopt); }));
        }
        const double ta = median(a), tb = median(b);
        std::printf(
            "%.0f s audio, 1 thread, CPU time: full window %.3f s, fitted %.3f s, "
            "speed-up %.2fx\n",
            secs, ta, tb, ta / tb);
    }
    std::fflush(stdout);

    const auto chunk = voice_like(8.0, 2);
    const auto tail = voice_like(8.0, 3);
    std::vector<double> walls[2];
    for (int parallel : {1, 2}) {
        WhisperRecogniser m(model, std::nullopt, options(true, parallel));
        m.transcribe(chunk, std::nullopt);
        for (int r = 0; r < runs; ++r) {
            walls[parallel - 1].push_back(seconds_of([&] {
                std::thread other([&] { m.transcribe(tail, std::nullopt); });
                m.transcribe(chunk, std::nullopt);
                other.join();
            }));
        }
    }
    const double serial = median(walls[0]), both = median(walls[1]);
    std::printf(
        "two 8 s chunks at once: serialised %.3f s, one state each %.3f s, "
        "ratio %.2f (above 1: serialising is faster)\n",
        serial, both, both / serial);
    return 0;
}
