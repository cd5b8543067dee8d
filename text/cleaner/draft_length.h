#pragma once

#include <cstddef>
#include <map>
#include <vector>

namespace vocarra {

// How many drafted tokens the next pass checks: the number that writes the most tokens a
// second on this machine, for the answers seen so far.
//
// A pass over the last token and k drafts costs more than a pass over one token by a
// ratio that depends on the processor: about 1.65 times for three drafts where the weights'
// reading from memory sets the pace, 2.5 times where the arithmetic does (bench_lookup).
// When each draft is kept with probability a (and the rest of the draft is dropped at the
// first one turned down), such a pass writes (1 - a^(k+1)) / (1 - a) tokens on average.
// Both are measured here: the ratio from the passes' own times (for each thread count,
// since one thread is bound by its arithmetic more than two), a from every drafted token
// the sampler checked, the recent ones counting most. No drafts at all is always a choice,
// so a machine or an answer where drafts do not pay decodes one token a pass.
//
// Not thread-safe: one per model context, used by the thread that runs its completions.
class DraftLength {
  public:
    // Passes of a size timed before its time is trusted; until then the smallest size
    // without them is chosen, so every size is measured once a model is in use.
    static constexpr int SAMPLES_FIRST = 3;
    // Every this many choices the size timed longest ago is chosen again, so a time
    // measured while the machine was busy (or quiet) does not decide for good.
    static constexpr int REFRESH_EVERY = 64;
    // A new time's share of a size's running time, when the last one is recent (else the
    // new one replaces it).
    static constexpr double TIME_WEIGHT = 0.25;
    // What an earlier drafted token still counts for after each new one (about the last
    // 30 tokens decide).
    static constexpr double KEPT_MEMORY = 0.97;
    // The belief before any draft is checked: kept 3 times in 5.
    static constexpr double PRIOR_KEPT = 3.0;
    static constexpr double PRIOR_REFUSED = 2.0;

    // The thread count the next passes run on.
    void use_threads(int threads) { threads_ = threads; }

    // Of `available` drafted tokens, how many to check in the next pass (0: none).
    std::size_t choose(std::size_t available);

    // A pass over one token and `drafts` drafted ones took `ms` milliseconds.
    void timed(std::size_t drafts, double ms);

    // The sampler kept `kept` drafted tokens in order; `refused`: then it chose another
    // token where a draft was (false when the answer ended, or the draft did).
    void checked(std::size_t kept, bool refused);

    // The chance that a drafted token is kept, as measured so far.
    double keep_rate() const;

  private:
    struct Timing {
        double ms = 0;
        int samples = 0;
        long last_choice = 0;  // the choice count when it was last timed
    };
    std::vector<Timing>& _timings(std::size_t drafts);

    int threads_ = 1;
    long choices_ = 0;
    double kept_ = 0;
    double refused_ = 0;
    std::map<int, std::vector<Timing>> timings_;  // by thread count, by drafts in the pass
};

}  // namespace vocarra
