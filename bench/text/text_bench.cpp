// The text passes on a realistic dictation of 1,000 and 10,000 words with 100 corrections,
// and on hostile texts of 10,000 and 100,000 characters.
//
// Figures printed after the table:
//   - the three transforms together on 1,000 words, against the 2 ms budget;
//   - each 10,000-word (or 100,000-character) time against ten times its 1,000-word
//     (10,000-character) time: about 1.0 means linear growth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

using vocarra::Replacement;

const std::vector<std::string> PHRASES = {
    "so i think we should",
    "um",
    "the the",
    "like, like",
    "you know",
    "send the report to",
    "mira at acme widgets dot com",
    "and then",
    "check out acme dot io",
    "uh",
    "okay so",
    "the numbers for",
    "kind of",
    "next quarter",
    "i mean",
    "www dot vocarra dot app",
    "we need to",
    "talk to",
    "data grid",
    "before friday",
    "right?",
    "it was",
    "really good",
    "hmm",
    "slash pricing",
    "maybe",
    ".",
    ",",
    "?",
    "thanks",
};

// A dictation of about `words` words with fillers, repeats, addresses and names.
std::string dictation(std::size_t words) {
    std::mt19937 rng(7);
    std::string out;
    std::size_t count = 0;
    while (count < words) {
        const auto& p = PHRASES[rng() % PHRASES.size()];
        out += p;
        out += ' ';
        for (char c : p) {
            count += c == ' ';
        }
        ++count;
        if (rng() % 9 == 0) {
            out += "name" + std::to_string(rng() % 150) + " ";
            ++count;
        }
    }
    return out;
}

// 100 corrections; about half of them occur in the dictation.
std::vector<Replacement> corrections() {
    std::vector<Replacement> list;
    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0) {
            list.push_back({"name" + std::to_string(i), "Name " + std::to_string(i)});
        } else {
            list.push_back({"term " + std::to_string(i) + ".", "Term" + std::to_string(i)});
        }
    }
    list.push_back({"data grid", "DataGrid"});
    list.resize(100);
    return list;
}

// Texts built to make a careless pass slow: long runs and many near-misses.
std::string hostile(const std::string& kind, std::size_t chars) {
    std::string unit;
    if (kind == "spaces") {
        unit = " ";
    } else if (kind == "hyphens") {
        unit = "a-";
    } else if (kind == "apostrophes") {
        unit = "a'";
    } else if (kind == "at-signs") {
        unit = "@a";
    } else {
        unit = "at ";
    }
    std::string out;
    while (out.size() < chars) {
        out += unit;
    }
    return out + " x dot com slash y";
}

const std::vector<Replacement>& CORRECTIONS() {
    static const auto list = corrections();
    return list;
}

void run_all(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto t = vocarra::apply_replacements(text, CORRECTIONS());
        t = vocarra::fix_spoken_addresses(t);
        t = vocarra::fast_cleanup(t);
        benchmark::DoNotOptimize(t);
    }
}

void run_one(benchmark::State& state, const std::string& which, const std::string& text) {
    for (auto _ : state) {
        std::string t;
        if (which == "apply_replacements") {
            t = vocarra::apply_replacements(text, CORRECTIONS());
        } else if (which == "fix_spoken_addresses") {
            t = vocarra::fix_spoken_addresses(text);
        } else {
            t = vocarra::fast_cleanup(text);
        }
        benchmark::DoNotOptimize(t);
    }
}

// Collects the time per call of every run by name, for the ratios printed at the end.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms;      // wall-clock time per call
    std::map<std::string, double> cpu_ms;  // processor time per call (steadier on a busy machine)
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // Adjusted time is in the run's unit; the multiplier is units per second.
            ms[r.benchmark_name()] =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
            cpu_ms[r.benchmark_name()] =
                r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string small = dictation(1000);
    const std::string large = dictation(10000);
    const char* FUNCTIONS[] = {"apply_replacements", "fix_spoken_addresses", "fast_cleanup"};
    benchmark::RegisterBenchmark("all_three/1000_words", run_all, small)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("all_three/10000_words", run_all, large)
        ->Unit(benchmark::kMicrosecond);
    for (const char* fn : FUNCTIONS) {
        for (const auto& [label, text] :
             {std::pair{"1000_words", &small}, {"10000_words", &large}}) {
            benchmark::RegisterBenchmark((std::string(fn) + "/" + label).c_str(), run_one,
                                         std::string(fn), *text)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    const char* KINDS[] = {"spaces", "hyphens", "apostrophes", "at-signs", "at-words"};
    for (const char* kind : KINDS) {
        for (std::size_t chars : {10000, 100000}) {
            const auto name =
                std::string("hostile_") + kind + "/" + std::to_string(chars) + "_chars";
            benchmark::RegisterBenchmark(name.c_str(), run_all, hostile(kind, chars))
                ->Unit(benchmark::kMicrosecond);
        }
    }

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto& ms = collector.ms;
    auto& cpu = collector.cpu_ms;
    auto ratio = [&](const std::string& big, const std::string& base, double factor) {
        if (ms.count(big) && ms.count(base) && ms[base] > 0 && cpu[base] > 0) {
            std::printf("  %-36s %9.3f ms wall %9.3f ms cpu   ratio %.2f wall %.2f cpu\n",
                        big.c_str(), ms[big], cpu[big], ms[big] / (factor * ms[base]),
                        cpu[big] / (factor * cpu[base]));
        }
    };
    std::printf("\nBudget: the three transforms on 1,000 words against 2 ms (target <= 1.00)\n");
    const std::string budget = "all_three/1000_words";
    if (ms.count(budget)) {
        std::printf("  %-36s %9.3f ms wall %9.3f ms cpu   ratio %.2f wall %.2f cpu\n",
                    budget.c_str(), ms[budget], cpu[budget], ms[budget] / 2.0, cpu[budget] / 2.0);
    }
    std::printf("\nGrowth: 10x the text against 10x the time (1.00 = linear)\n");
    ratio("all_three/10000_words", "all_three/1000_words", 10);
    for (const char* fn : FUNCTIONS) {
        ratio(std::string(fn) + "/10000_words", std::string(fn) + "/1000_words", 10);
    }
    for (const char* kind : KINDS) {
        const auto base = std::string("hostile_") + kind + "/10000_chars";
        ratio(std::string("hostile_") + kind + "/100000_chars", base, 10);
    }
    return 0;
}
