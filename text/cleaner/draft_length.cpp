/*
 * Picks how many drafted tokens a pass should check by weighing measured pass times against the
 * measured chance that a draft is kept. choose() decides from what timed() and checked() recorded
 * for earlier passes. Times are kept apart by the thread count in use, while the keep rate is
 * shared by them all.
 */
#include "text/cleaner/draft_length.h"

namespace vocarra {

std::vector<DraftLength::Timing>& DraftLength::_timings(std::size_t drafts) {
    auto& by_size = timings_[threads_];
    if (by_size.size() <= drafts) {
        by_size.resize(drafts + 1);
    }
    return by_size;
}

std::size_t DraftLength::choose(std::size_t available) {
    if (available == 0) {
        return 0;
    }
    ++choices_;
    const auto& t = _timings(available);
    for (std::size_t k = 0; k <= available; ++k) {
        if (t[k].samples < SAMPLES_FIRST) {
            return k;
        }
    }
    // Ties go to the smallest size. Only timed() renews last_choice, so a size chosen here but not
    // timed stays the stalest.
    if (choices_ % REFRESH_EVERY == 0) {
        std::size_t stalest = 0;
        for (std::size_t k = 1; k <= available; ++k) {
            if (t[k].last_choice < t[stalest].last_choice) {
                stalest = k;
            }
        }
        return stalest;
    }
    // Tokens written per millisecond with k drafts: 1 + a + a^2 + ... + a^k over the time.
    const double a = keep_rate();
    // At a keep rate of 0.6, three drafts write 1 + 0.6 + 0.36 + 0.216 = 2.176 tokens, so they
    // beat none only when their pass takes less than 2.176 times as long.
    std::size_t best = 0;
    double best_rate = 1.0 / t[0].ms;
    double written = 1.0;
    double chance = 1.0;
    for (std::size_t k = 1; k <= available; ++k) {
        chance *= a;
        written += chance;
        const double rate = written / t[k].ms;
        if (rate > best_rate) {
            best = k;
            best_rate = rate;
        }
    }
    return best;
}

void DraftLength::timed(std::size_t drafts, double ms) {
    // Also turns away NaN, which `ms <= 0` would let through; choose() divides by the stored time.
    if (!(ms > 0)) {
        return;
    }
    Timing& t = _timings(drafts)[drafts];
    // A time not taken for a while is stale: the new one replaces it.
    const bool stale = t.samples == 0 || choices_ - t.last_choice >= REFRESH_EVERY;
    t.ms = stale ? ms : t.ms + TIME_WEIGHT * (ms - t.ms);
    ++t.samples;
    t.last_choice = choices_;
}

void DraftLength::checked(std::size_t kept, bool refused) {
    for (std::size_t i = 0; i < kept; ++i) {
        kept_ = kept_ * KEPT_MEMORY + 1.0;
        refused_ *= KEPT_MEMORY;
    }
    if (refused) {
        kept_ *= KEPT_MEMORY;
        refused_ = refused_ * KEPT_MEMORY + 1.0;
    }
}

double DraftLength::keep_rate() const {
    return (PRIOR_KEPT + kept_) / (PRIOR_KEPT + PRIOR_REFUSED + kept_ + refused_);
}

}  // namespace vocarra
