// language_bench [MODEL.bin] [--runs N]
//
// What deciding a dictation's language costs, on a generated multilingual model (tiny's
// dimensions, q8_0; the compute cost does not depend on the weights' values), 2 threads,
// fitted encoder window: an 8 s chunk transcribed in a told language (the baseline, every
// chunk of a dictation) against the detection among two languages that the deciding
// chunk adds. Prints medians and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/whisper/whisper_recogniser.h"
#include "tests/support/voice_like.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string model = VOCARRA_WHISPER_MULTILINGUAL_MODEL;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            model = a;
        }
    }
    vocarra::WhisperOptions o;
    o.threads = 2;
    vocarra::WhisperRecogniser m(model, std::nullopt, o);
    const std::vector<vocarra::Language> among{vocarra::ENGLISH, vocarra::Language{"de"}};
    const vocarra::Language german{"de"};
    const auto chunk = vocarra::test::voice_like(8.0, 4);
    m.transcribe(chunk, std::nullopt, german);  // buffers
    m.language_odds(chunk, among);
    std::vector<double> told, detect;
    for (int r = 0; r < runs; ++r) {
        told.push_back(seconds_of([&] { m.transcribe(chunk, std::nullopt, german); }));
        detect.push_back(seconds_of([&] { m.language_odds(chunk, among); }));
    }
    const double t = median(told), d = median(detect);
    std::printf("model %s, 2 threads, median of %d runs\n", model.c_str(), runs);
    std::printf(
        "8 s chunk: transcribed in a told language %.3f s, language detection %.3f s, "
        "detection / transcription %.2f (paid once per dictation)\n",
        t, d, d / t);
    return 0;
}
