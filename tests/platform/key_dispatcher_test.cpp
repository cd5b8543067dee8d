#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/platform/key_dispatcher.h"
#include "tests/support/limited_wait.h"
#include "tests/support/wait_limit.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// 1 ctrl, 2 alt, 3 space, 4 f8, 5 a key without a name.
class TinyNames : public KeyNames {
  public:
    std::optional<std::string> name_of(int code) const override {
        switch (code) {
            case 1:
                return "ctrl";
            case 2:
                return "alt";
            case 3:
                return "space";
            case 4:
                return "f8";
            default:
                return std::nullopt;
        }
    }
    std::vector<int> codes_of(const std::string& name) const override {
        for (int c = 1; c <= 4; ++c) {
            if (name_of(c) == name) {
                return {c};
            }
        }
        return {};
    }
};

class KeyDispatcherTest : public ::testing::Test {
  protected:
    KeyDispatcher dispatcher{std::make_shared<TinyNames>()};
    void SetUp() override { dispatcher.bind_to_current_thread(); }
};

TEST_F(KeyDispatcherTest, HooksSeeEveryEventWithItsNameAndHotkeysFireOnce) {
    std::vector<std::string> seen;
    int fired = 0;
    dispatcher.add_hook([&](const KeyEvent& e) {
        seen.push_back((e.kind == KeyEvent::Kind::Down ? "down " : "up ") + e.name.value_or("-"));
    });
    dispatcher.add_hotkey("ctrl+space", [&] { ++fired; });
    dispatcher.key_event(1, true);
    dispatcher.key_event(3, true);
    dispatcher.key_event(3, true);  // the key repeats while held
    dispatcher.key_event(5, true);
    dispatcher.key_event(3, false);
    dispatcher.key_event(1, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"down ctrl", "down space", "down space", "down -",
                                              "up space", "up ctrl"}));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(dispatcher.held_any({1, 3}));
}

TEST_F(KeyDispatcherTest, AFailingCallbackDoesNotStopTheOthers) {
    int fired = 0;
    dispatcher.add_hotkey("f8", [] { throw std::runtime_error("boom"); });
    dispatcher.add_hotkey("f8", [&] { ++fired; });
    dispatcher.key_event(4, true);
    EXPECT_EQ(fired, 1);
}

TEST_F(KeyDispatcherTest, HeldKeysFollowTheEvents) {
    dispatcher.seed_held({2});
    EXPECT_TRUE(dispatcher.held_any({2}));
    dispatcher.key_event(2, false);
    EXPECT_FALSE(dispatcher.held_any({2}));
    dispatcher.key_event(1, true);
    EXPECT_TRUE(dispatcher.held_any({7, 1}));
}

// A paste sends ctrl+v: with "ctrl" or "ctrl+v" as the hotkey, our own keys must not
// count as a press, while the same keys from the user outside the time of sending do.
class OwnKeysTest : public ::testing::Test {
  protected:
    KeyDispatcher::Clock::time_point now{};
    KeyDispatcher dispatcher{std::make_shared<TinyNames>(), [this] { return now; }};
    std::vector<std::string> seen;  // hook downs and hotkey firings

    void SetUp() override {
        dispatcher.bind_to_current_thread();
        dispatcher.add_hook([this](const KeyEvent& e) {
            if (e.kind == KeyEvent::Kind::Down) {
                seen.push_back("down " + e.name.value_or("-"));
            }
        });
        dispatcher.add_hotkey("ctrl+space", [this] { seen.push_back("hotkey"); });
    }
    // ctrl+space pressed and released.
    void chord(KeyOrigin origin = KeyOrigin::Unknown) {
        dispatcher.key_event(1, true, false, origin);
        dispatcher.key_event(3, true, false, origin);
        dispatcher.key_event(3, false, false, origin);
        dispatcher.key_event(1, false, false, origin);
    }
    std::vector<std::string> take() { return std::exchange(seen, {}); }
    const std::vector<std::string> counted{"down ctrl", "down space", "hotkey"};
};

TEST_F(OwnKeysTest, KeysInTheTimeOfSendingAndItsMarginAreIgnored) {
    {
        KeyDispatcher::OwnKeys own(dispatcher);
        chord();
        now += 5s;  // a slow send stays ours until it ends
        chord();
    }
    EXPECT_EQ(take(), std::vector<std::string>{});
    now += KeyDispatcher::OWN_KEYS_MARGIN - 1ms;  // late events of our own send
    chord();
    EXPECT_EQ(take(), std::vector<std::string>{});
    now += 1ms;
    chord();
    EXPECT_EQ(take(), counted);
}

TEST_F(OwnKeysTest, OurOwnKeysStillMoveTheHeldKeys) {
    {
        KeyDispatcher::OwnKeys own(dispatcher);
        dispatcher.key_event(1, true);
        EXPECT_TRUE(dispatcher.held_any({1}));
        dispatcher.key_event(1, false);
    }
    dispatcher.key_event(2, true, false, KeyOrigin::Own);
    EXPECT_TRUE(dispatcher.held_any({2}));
    now += KeyDispatcher::OWN_KEYS_MARGIN;
    // A held-down key's first event after ours is a repeat, not a new press.
    dispatcher.key_event(2, true);
    dispatcher.key_event(1, true);
    dispatcher.key_event(3, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"down alt", "down ctrl", "down space"}));
}

TEST_F(OwnKeysTest, MarkedKeysAreOursAtAnyTime) {
    chord(KeyOrigin::Own);
    EXPECT_EQ(take(), std::vector<std::string>{});
    chord();
    EXPECT_EQ(take(), counted);
}

TEST_F(OwnKeysTest, OverlappingSendsKeepTheTimeOpenUntilTheLastEnds) {
    auto first = std::make_unique<KeyDispatcher::OwnKeys>(dispatcher);
    { KeyDispatcher::OwnKeys second(dispatcher); }
    now += KeyDispatcher::OWN_KEYS_MARGIN;
    chord();
    EXPECT_EQ(take(), std::vector<std::string>{});
    first.reset();
    now += KeyDispatcher::OWN_KEYS_MARGIN;
    chord();
    EXPECT_EQ(take(), counted);
}

// A removal from another thread waits for a running callback, and the callback is not
// called after the removal returned.
TEST(KeyDispatcher, RemovalWaitsForARunningCallback) {
    KeyDispatcher dispatcher{std::make_shared<TinyNames>()};
    std::promise<void> entered;
    std::promise<void> go_on;
    std::shared_future<void> go = go_on.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    std::atomic<bool> called_after_removal{false};
    KeyDispatcher::Handle h = dispatcher.add_hotkey("f8", [&] {
        if (removed) {
            called_after_removal = true;
        }
        if (calls++ == 0) {
            entered.set_value();
            go.wait_for(test::WAIT_LIMIT);
        }
    });
    test::LimitedThread keys([&] {
        dispatcher.bind_to_current_thread();
        dispatcher.key_event(4, true);
        dispatcher.key_event(4, false);
        dispatcher.key_event(4, true);
    });
    if (entered.get_future().wait_for(test::WAIT_LIMIT) != std::future_status::ready) {
        go_on.set_value();
        keys.join("the key events");
        FAIL() << "the hotkey's callback never ran";
    }
    auto removing = std::async(std::launch::async, [&] {
        dispatcher.remove_hotkey(h);
        removed = true;
    });
    EXPECT_EQ(removing.wait_for(100ms), std::future_status::timeout);
    go_on.set_value();
    // (A future of std::async waits for its thread when destroyed.)
    test::stop_unless_ended(removing.wait_for(test::WAIT_LIMIT) == std::future_status::ready,
                            "the removal after the callback ended");
    removing.get();
    keys.join("the key events");
    EXPECT_FALSE(called_after_removal);
    EXPECT_THROW(dispatcher.remove_hotkey(h), KeyboardError);
}

}  // namespace
}  // namespace vocarra
