#include "engine/paste_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/support/limited_wait.h"
#include "tests/support/wait_limit.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// The third dictation waits for the first to paste, not for the second, which heard
// nothing and gave its turn back early.
TEST(PasteOrder, ARunWaitsForEveryEarlierRunAndNoMore) {
    PasteOrder order;
    PasteOrder::Ticket first = order.take();
    PasteOrder::Ticket second = order.take();
    PasteOrder::Ticket third = order.take();

    second.give_back();  // nothing heard
    auto third_turn = std::async(std::launch::async, [&] { third.wait_turn(); });
    EXPECT_EQ(third_turn.wait_for(100ms), std::future_status::timeout)
        << "the third pasted before the first";

    first.wait_turn();  // the oldest never waits
    first.give_back();
    // (A future of std::async waits for its thread when destroyed: an assertion that
    // returned here would hang the test there.)
    test::stop_unless_ended(third_turn.wait_for(test::WAIT_LIMIT) == std::future_status::ready,
                            "the third's wait for its turn after the first and second");
}

// A ticket that is dropped (its run ended by a failure) gives its turn back.
TEST(PasteOrder, ADroppedTicketGivesItsTurnBack) {
    PasteOrder order;
    auto later = [&] {
        { PasteOrder::Ticket failed = order.take(); }
        return order.take();
    }();
    auto turn = std::async(std::launch::async, [&] { later.wait_turn(); });
    test::stop_unless_ended(turn.wait_for(test::WAIT_LIMIT) == std::future_status::ready,
                            "the wait for the turn after a dropped ticket");
}

}  // namespace
}  // namespace vocarra
