// The X11 keyboard facility against a real X server (run under scripts/with-rigs.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/key_dispatcher.h"
#include "engine/platform/keyboard_hook.h"
#include "tests/support/wait_limit.h"
#include "tests/support/x11_rig.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;
using test::xdotool;

// The key window's program; empty when the tests were built without Qt.
#define NEEDS_KEY_WINDOW()                                            \
    if (std::string(VOCARRA_KEY_WINDOW).empty()) {                    \
        GTEST_SKIP() << "the key window needs Qt (VOCARRA_BUILD_UI)"; \
    }

// The key the tests press to learn that the keyboard thread has handled every key before
// it (its callbacks run one event after another, in order). No hotkey under test uses it,
// and the recorders leave it out.
constexpr const char* MARKER = "pause";

// Collects what the facility's callbacks report, one string each (the marker key left out).
class Recorder {
  public:
    void add(std::string what) {
        if (what == MARKER || what == std::string("down ") + MARKER ||
            what == std::string("up ") + MARKER) {
            return;
        }
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(what));
        changed_.notify_all();
    }
    // Waits until `count` entries are in, then gives them all.
    std::vector<std::string> wait(std::size_t count, std::chrono::milliseconds limit = 3s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
        return seen_;
    }
    // What came in so far (after X11KeyboardHookTest::flush(): everything the keys pressed
    // before it brought).
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

std::string describe(const KeyEvent& e) {
    return std::string(e.kind == KeyEvent::Kind::Down ? "down " : "up ") + e.name.value_or("?");
}

class X11KeyboardHookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        keyboard = make_keyboard_hook();
        keyboard->hook([this](const KeyEvent& e) {
            if (e.kind == KeyEvent::Kind::Down && e.name == MARKER) {
                std::lock_guard lock(marker_mutex_);
                ++markers_;
                marker_seen_.notify_all();
            }
        });
    }

    // Presses the marker key and waits until the keyboard thread has handled it, and so
    // every key pressed before it; false after test::WAIT_LIMIT.
    [[nodiscard]] bool flush() {
        std::unique_lock lock(marker_mutex_);
        const int wanted = markers_ + 1;
        lock.unlock();
        xdotool("key Pause");
        lock.lock();
        if (marker_seen_.wait_for(lock, test::WAIT_LIMIT, [&] { return markers_ >= wanted; })) {
            return true;
        }
        std::fprintf(stderr, "the keyboard thread did not report the marker key in time\n");
        return false;
    }
    void TearDown() override {
        // Nothing stays held for the next test.
        xdotool("keyup ctrl alt shift Super_L F8 space");
    }

    // The downs only, as "down name".
    static std::vector<std::string> downs(const std::vector<std::string>& seen) {
        std::vector<std::string> out;
        for (const auto& s : seen) {
            if (s.rfind("down ", 0) == 0) {
                out.push_back(s);
            }
        }
        return out;
    }

    std::unique_ptr<KeyboardHook> keyboard;

  private:
    std::mutex marker_mutex_;
    std::condition_variable marker_seen_;
    int markers_ = 0;
};

// xdotool presses a modifier key together with the key of its modifier mask (Shift_R
// comes with Shift_L), so a modifier may show up twice in a row.
std::vector<std::string> without_repeats(std::vector<std::string> seen) {
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen;
}

TEST_F(X11KeyboardHookTest, RawHookReportsEveryKeyWithItsKindAndName) {
    Recorder seen;
    keyboard->hook([&](const KeyEvent& e) { seen.add(describe(e)); });
    xdotool("keydown Control_L keydown Alt_L keyup Alt_L keyup Control_L");
    ASSERT_TRUE(flush());
    EXPECT_EQ(without_repeats(seen.seen()),
              (std::vector<std::string>{"down ctrl", "down alt", "up alt", "up ctrl"}));

    Recorder names;
    keyboard->hook([&](const KeyEvent& e) {
        if (e.kind == KeyEvent::Kind::Down) {
            names.add(e.name.value_or("?"));
        }
    });
    xdotool("key a z 7 F8 F12 space Scroll_Lock Super_L Shift_R Control_R Alt_R Return minus");
    ASSERT_TRUE(flush());
    EXPECT_EQ(without_repeats(names.seen()),
              (std::vector<std::string>{"a", "z", "7", "f8", "f12", "space", "scroll lock",
                                        "windows", "shift", "ctrl", "alt", "enter", "-"}));
    keyboard.reset();  // no callback may reach the recorders once they are gone
}

// What the engine does with a modifiers-only hotkey: on a key-down whose name holds a
// modifier word, ask whether every part is held.
KeyboardHook::Handle watch_modifiers(KeyboardHook& keyboard, std::vector<std::string> parts,
                                     Recorder& fired) {
    return keyboard.hook([&keyboard, parts, &fired](const KeyEvent& e) {
        std::string name = e.name.value_or("");
        bool modifier =
            name.find("ctrl") != std::string::npos || name.find("alt") != std::string::npos ||
            name.find("shift") != std::string::npos || name.find("windows") != std::string::npos;
        if (e.kind != KeyEvent::Kind::Down || !modifier) {
            return;
        }
        for (const auto& p : parts) {
            if (!keyboard.is_pressed(p)) {
                return;
            }
        }
        fired.add(name);
    });
}

TEST_F(X11KeyboardHookTest, ModifierHotkeyFiresOnTheSecondKeyDownInEitherOrder) {
    auto watch = [&](std::vector<std::string> parts, Recorder& fired) {
        return watch_modifiers(*keyboard, std::move(parts), fired);
    };
    struct Case {
        const char* keys;
        std::vector<std::string> parts;
        std::vector<std::string> fired_on;
    } cases[] = {
        {"keydown ctrl keydown alt keyup alt keyup ctrl", {"ctrl", "alt"}, {"alt"}},
        {"keydown alt keydown ctrl keyup ctrl keyup alt", {"ctrl", "alt"}, {"ctrl"}},
        {"keydown ctrl keydown alt keydown shift keyup shift keyup alt keyup ctrl",
         {"ctrl", "alt"},
         {"alt", "shift"}},
        {"keydown Super_L keydown shift keyup shift keyup Super_L", {"win", "shift"}, {"shift"}},
        {"key ctrl key alt", {"ctrl", "alt"}, {}},  // one after the other, never together
    };
    for (const Case& c : cases) {
        Recorder fired;
        KeyboardHook::Handle h = watch(c.parts, fired);
        xdotool(c.keys);
        ASSERT_TRUE(flush());
        EXPECT_EQ(fired.seen(), c.fired_on) << c.keys;
        keyboard->unhook(h);
    }
}

TEST_F(X11KeyboardHookTest, HeldStateQueryFromAnyThread) {
    EXPECT_FALSE(keyboard->is_pressed("ctrl"));
    xdotool("keydown Control_R keydown Super_L");
    EXPECT_TRUE(keyboard->is_pressed("ctrl"));
    EXPECT_TRUE(keyboard->is_pressed("CTRL"));
    EXPECT_TRUE(keyboard->is_pressed("windows"));
    EXPECT_TRUE(keyboard->is_pressed("win"));
    EXPECT_FALSE(keyboard->is_pressed("alt"));
    EXPECT_FALSE(keyboard->is_pressed("no such key"));
    xdotool("keyup Control_R keyup Super_L");
    EXPECT_FALSE(keyboard->is_pressed("ctrl"));
    EXPECT_FALSE(keyboard->is_pressed("win"));
}

TEST_F(X11KeyboardHookTest, HotkeysFireAndTheirKeysStillReachTheFocusedWindow) {
    NEEDS_KEY_WINDOW();
    test::KeyWindow window(VOCARRA_KEY_WINDOW);
    ASSERT_TRUE(window.wait_focused());
    struct Case {
        const char* hotkey;
        const char* keys;
        const char* window_sees;
    } cases[] = {
        {"f8", "key F8", "press F8"},
        {"ctrl+alt+space", "keydown ctrl keydown alt key space keyup alt keyup ctrl",
         "press Space"},
        {"Ctrl + Space", "key ctrl+space", "press Space"},
        {"scroll lock", "key Scroll_Lock", "press ScrollLock"},
    };
    for (const Case& c : cases) {
        Recorder fired;
        KeyboardHook::Handle h = keyboard->add_hotkey(c.hotkey, [&] { fired.add("fired"); });
        const test::KeyWindow::Mark from = window.mark();  // an earlier case's key is no proof
        xdotool(c.keys);
        EXPECT_EQ(fired.wait(1).size(), 1u) << c.hotkey;
        EXPECT_TRUE(window.wait_for_line_after(from, c.window_sees)) << c.hotkey;
        ASSERT_TRUE(flush());
        EXPECT_EQ(fired.seen().size(), 1u) << c.hotkey;
        keyboard->remove_hotkey(h);
    }
}

TEST_F(X11KeyboardHookTest, HotkeyNeedsExactlyItsModifiers) {
    Recorder fired;
    keyboard->add_hotkey("f8", [&] { fired.add("f8"); });
    keyboard->add_hotkey("ctrl+alt+space", [&] { fired.add("ctrl+alt+space"); });
    xdotool("key ctrl+F8 key shift+F8 key ctrl+space key ctrl+alt+shift+space");
    xdotool("keydown space keydown F9 keyup F9 keyup space");
    ASSERT_TRUE(flush());
    EXPECT_TRUE(fired.seen().empty());
    xdotool("key F8");
    EXPECT_EQ(fired.wait(1), std::vector<std::string>{"f8"});
    keyboard.reset();
}

TEST_F(X11KeyboardHookTest, UnknownKeyNameIsRejectedByName) {
    for (const char* text : {"ctrl+blorp", "f99", "scrol lock"}) {
        try {
            keyboard->add_hotkey(text, [] {});
            ADD_FAILURE() << "accepted " << text;
        } catch (const KeyboardError& e) {
            std::string word = std::string(text).substr(std::string(text).rfind('+') + 1);
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(keyboard->add_hotkey("+", [] {}), KeyboardError);
}

TEST_F(X11KeyboardHookTest, RemovingAndAddingAgainReplacesTheHotkey) {
    Recorder first;
    Recorder second;
    KeyboardHook::Handle h1 = keyboard->add_hotkey("f8", [&] { first.add("first"); });
    keyboard->remove_hotkey(h1);
    KeyboardHook::Handle h2 = keyboard->add_hotkey("f8", [&] { second.add("second"); });
    EXPECT_NE(h1, h2);
    xdotool("key F8");
    EXPECT_EQ(second.wait(1).size(), 1u);
    ASSERT_TRUE(flush());
    EXPECT_TRUE(first.seen().empty());
    EXPECT_THROW(keyboard->remove_hotkey(h1), KeyboardError);
    keyboard.reset();
}

TEST_F(X11KeyboardHookTest, EachKindOfHandleIsRemovedOnlyAsItsOwnKind) {
    Recorder fired;
    KeyboardHook::Handle hotkey = keyboard->add_hotkey("f8", [&] { fired.add("hotkey"); });
    KeyboardHook::Handle raw = keyboard->hook([&](const KeyEvent& e) {
        if (e.kind == KeyEvent::Kind::Down) {
            fired.add("raw");
        }
    });
    EXPECT_THROW(keyboard->unhook(hotkey), KeyboardError);
    EXPECT_THROW(keyboard->remove_hotkey(raw), KeyboardError);
    xdotool("key F8");
    std::vector<std::string> both = fired.wait(2);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{"hotkey", "raw"}));

    keyboard->unhook(raw);
    keyboard->remove_hotkey(hotkey);
    xdotool("key F8");
    ASSERT_TRUE(flush());
    EXPECT_EQ(fired.seen().size(), 2u);
}

TEST_F(X11KeyboardHookTest, CallbackMayRemoveItsOwnHook) {
    Recorder fired;
    KeyboardHook::Handle h = 0;
    std::atomic<bool> ready{false};
    h = keyboard->hook([&](const KeyEvent& e) {
        if (ready && e.kind == KeyEvent::Kind::Down) {
            keyboard->unhook(h);
            // Recorded last: the test reads the recorder, and so sees everything done here
            // (the read of `h` too) as finished.
            fired.add(e.name.value_or("?"));
        }
    });
    ready = true;
    xdotool("key a key b");
    ASSERT_TRUE(flush());
    EXPECT_EQ(fired.seen(), std::vector<std::string>{"a"});
}

TEST_F(X11KeyboardHookTest, SendTypesIntoTheFocusedWindow) {
    NEEDS_KEY_WINDOW();
    test::KeyWindow window(VOCARRA_KEY_WINDOW);
    ASSERT_TRUE(window.wait_focused());
    keyboard->send("shift+h");
    keyboard->send("i");
    EXPECT_TRUE(window.wait_for_line("text Hi"));
    EXPECT_THROW(keyboard->send("ctrl+blorp"), KeyboardError);
    EXPECT_THROW(keyboard->send(""), KeyboardError);
}

// A chord sent while the user still holds a modifier waits for its release, so ctrl+v
// does not reach the application as ctrl+alt+v.
TEST_F(X11KeyboardHookTest, SendWaitsUntilHeldModifiersAreReleased) {
    NEEDS_KEY_WINDOW();
    test::KeyWindow window(VOCARRA_KEY_WINDOW);
    ASSERT_TRUE(window.wait_focused());
    xdotool("keydown alt");
    auto sending = std::async(std::launch::async, [&] { keyboard->send("x"); });
    EXPECT_EQ(sending.wait_for(300ms), std::future_status::timeout);
    xdotool("keyup alt");
    ASSERT_EQ(sending.wait_for(2s), std::future_status::ready)
        << "the send still waited 2 s after the modifier's release";
    sending.get();
    EXPECT_TRUE(window.wait_for_line("text x"));
}

// Our own paste is ctrl+v: with "ctrl" (or "ctrl+v") as the hotkey it must not start a
// new recording, while the user's own ctrl, pressed after it, still does.
TEST_F(X11KeyboardHookTest, OurOwnKeysNeverFireTheHotkey) {
    Recorder fired;
    watch_modifiers(*keyboard, {"ctrl"}, fired);
    keyboard->add_hotkey("ctrl+v", [&] { fired.add("ctrl+v"); });
    Recorder seen;
    keyboard->hook([&](const KeyEvent& e) { seen.add(describe(e)); });
    keyboard->send("ctrl+v");
    keyboard->send("ctrl+v");
    std::this_thread::sleep_for(KeyDispatcher::OWN_KEYS_MARGIN + 100ms);
    EXPECT_EQ(seen.seen(), std::vector<std::string>{});
    EXPECT_EQ(fired.seen(), std::vector<std::string>{});

    xdotool("key ctrl");
    EXPECT_EQ(without_repeats(fired.wait(1)), std::vector<std::string>{"ctrl"});
    xdotool("key ctrl+v");  // its ctrl fires "ctrl" once more
    EXPECT_EQ(without_repeats(fired.wait(3)), (std::vector<std::string>{"ctrl", "ctrl+v"}));
    keyboard.reset();
}

// The keyboard thread may be busy in a callback (the engine opening the microphone) while
// we paste: our keys, read by it only later, are still ours.
TEST_F(X11KeyboardHookTest, OurOwnKeysStayOursWhenReadLate) {
    constexpr auto busy = KeyDispatcher::OWN_KEYS_MARGIN + 300ms;
    std::promise<void> entered;
    std::atomic<bool> first{true};
    keyboard->hook([&](const KeyEvent& e) {
        if (e.kind == KeyEvent::Kind::Down && e.name == "f9" && first.exchange(false)) {
            entered.set_value();
            std::this_thread::sleep_for(busy);
        }
    });
    Recorder fired;
    watch_modifiers(*keyboard, {"ctrl"}, fired);
    xdotool("key F9");
    ASSERT_EQ(entered.get_future().wait_for(3s), std::future_status::ready)
        << "the hook never saw F9";
    keyboard->send("ctrl+v");
    std::this_thread::sleep_for(busy + KeyDispatcher::OWN_KEYS_MARGIN);
    EXPECT_EQ(fired.seen(), std::vector<std::string>{});
    keyboard.reset();
}

TEST(X11KeyboardHookWithoutDisplay, EveryOperationFailsClearly) {
    const char* old = std::getenv("DISPLAY");
    std::string saved = old ? old : "";
    struct Case {
        const char* display;  // nullptr: unset
        const char* message_part;
    } cases[] = {{nullptr, "DISPLAY"}, {":987", ":987"}};
    for (const Case& c : cases) {
        if (c.display) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        std::unique_ptr<KeyboardHook> keyboard = make_keyboard_hook();
        ASSERT_NE(keyboard, nullptr);
        try {
            keyboard->add_hotkey("f8", [] {});
            ADD_FAILURE() << "a hotkey without a display";
        } catch (const KeyboardError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        EXPECT_THROW(keyboard->hook([](const KeyEvent&) {}), KeyboardError);
        EXPECT_THROW(keyboard->is_pressed("ctrl"), KeyboardError);
        EXPECT_THROW(keyboard->send("ctrl+v"), KeyboardError);
        EXPECT_THROW(keyboard->unhook(1), KeyboardError);
    }
    if (old) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace vocarra
