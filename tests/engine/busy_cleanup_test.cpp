// When best mode stops waiting for the model on a busy machine: only when the model's own
// pace says it would not finish soon after the limit.
#include <gtest/gtest.h>

#include "engine/busy_cleanup.h"

namespace vocarra {
namespace {

TEST(BusyCleanup, GivesUpOnlyWhenTheModelsPaceSaysItWouldNotFinishSoon) {
    constexpr double WAIT = BUSY_CLEANUP_WAIT_SECONDS;
    // 100 bytes a second measured on this dictation's pieces.
    const auto at_pace = [](std::size_t current, double seconds, std::size_t queued) {
        PieceCleaner::Progress p;
        p.rate = 100;
        p.current_bytes = current;
        p.current_seconds = seconds;
        p.queued_bytes = queued;
        return p;
    };
    struct Case {
        const char* name;
        double since_stop;
        bool busy;
        PieceCleaner::Progress progress;
        double known_rate;  // from an earlier dictation
        bool give_up;
    };
    // The piece being cleaned: `bytes` long, `tokens` of its answer in `seconds` so far
    // (`prompt` seconds before them for its prompt).
    const auto by_tokens = [](std::size_t bytes, double seconds, std::uint64_t tokens,
                              std::size_t queued, double prompt = 0) {
        PieceCleaner::Progress p;
        p.rate = 1;  // a slow pace over the earlier pieces, which the piece's own overrides
        p.current_bytes = bytes;
        p.current_seconds = prompt + seconds;
        p.current_answer_seconds = seconds;
        p.current_tokens = tokens;
        p.queued_bytes = queued;
        return p;
    };
    const PieceCleaner::Progress unknown;
    const std::vector<Case> cases = {
        {"quiet, far behind", 100, false, at_pace(1000, 1, 5000), 0, false},
        {"busy, before the limit, far behind", WAIT - 0.1, true, at_pace(1000, 1, 5000), 0, false},
        // 100 bytes left of the piece (1 s) and 40 queued: 1.4 s, within the grace.
        {"busy, nearly done", WAIT, true, at_pace(300, 2, 40), 0, false},
        // 2 s of the piece left and 1 s queued.
        {"busy, well behind", WAIT, true, at_pace(300, 1, 100), 0, true},
        // Slower than its pace: taken to need as long again as it has taken (2 s).
        {"busy, the piece overdue", WAIT, true, at_pace(100, 2, 0), 0, true},
        {"busy, the piece just overdue", WAIT, true, at_pace(100, 1.2, 0), 0, false},
        // No pace from this dictation: an earlier one's.
        {"busy, an earlier pace, far behind", WAIT, true,
         [] {
             PieceCleaner::Progress p;
             p.current_bytes = 1000;
             return p;
         }(),
         100, true},
        {"busy, an earlier pace, nearly done", WAIT, true,
         [] {
             PieceCleaner::Progress p;
             p.current_bytes = 100;
             return p;
         }(),
         100, false},
        // 80 tokens in 2 s: 160 bytes a second; 88 bytes of the answer left, 0.55 s.
        {"busy, by the piece's tokens, nearly done", WAIT, true, by_tokens(404, 2, 80, 0), 0,
         false},
        // After a prompt of 2 s: the answer's own tokens are its pace, 160 bytes a second,
        // 1.46 s left (counted from the start of the prompt it would be 2.9 s).
        {"busy, by the piece's tokens after a long prompt", WAIT, true, by_tokens(550, 2, 80, 0, 2),
         0, false},
        // One pass of 0.25 s that kept three drafts: its four tokens are the pace, 64 bytes
        // a second, 88 bytes left, 1.4 s (not counting the last pass's token, 1.8 s).
        {"busy, by one pass that kept three drafts", WAIT, true, by_tokens(100, 0.25, 4, 0), 0,
         false},
        // 40 tokens in 2 s: 80 bytes a second; 1844 bytes left, 23 s.
        {"busy, by the piece's tokens, far behind", WAIT, true, by_tokens(2000, 2, 40, 0), 0, true},
        {"busy, by the piece's tokens, the queue far behind", WAIT, true,
         by_tokens(404, 2, 80, 2000), 0, true},
        // An answer already longer than its piece: a quarter more, 0.3 s.
        {"busy, by the piece's tokens, a long answer", WAIT, true, by_tokens(100, 2, 40, 0), 0,
         false},
        // Two tokens are no pace yet: the earlier pieces' slow one counts.
        {"busy, too few tokens for a pace", WAIT, true, by_tokens(404, 2, 2, 0), 0, true},
        {"busy, no pace at all, at the limit", WAIT, true, unknown, 0, false},
        {"busy, no pace at all, the grace over", WAIT + BUSY_CLEANUP_GRACE_SECONDS, true, unknown,
         0, true},
        {"busy, nearly done but the last limit reached", BUSY_CLEANUP_MAX_SECONDS, true,
         at_pace(300, 2, 40), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(give_up_on_model(c.since_stop, c.busy, c.progress, c.known_rate), c.give_up);
    }
}

}  // namespace
}  // namespace vocarra
