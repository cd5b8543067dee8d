#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/typing/clipboard_typist.h"
#include "tests/support/limited_wait.h"
#include "tests/support/restore_tracker.h"
#include "tests/typing/typing_fakes.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;
using test::FakeClipboard;
using test::FakeKeys;
using test::RestoreTracker;

constexpr TypingDelays FAST{5ms, 60ms};

struct Rig {
    // Shared with the restore threads that report to it.
    std::shared_ptr<RestoreTracker> restores = std::make_shared<RestoreTracker>();
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeKeys> keys;
    std::unique_ptr<ClipboardTypist> typist;

    explicit Rig(std::string old_text = "old text", TypingDelays delays = FAST)
        : clipboard(std::make_shared<FakeClipboard>(std::move(old_text))),
          keys(std::make_shared<FakeKeys>(*clipboard)),
          typist(std::make_unique<ClipboardTypist>(clipboard, keys, delays, restores->starter())) {}
};

TEST(ClipboardTypist, PastesTheTextThenPutsTheOldTextBack) {
    struct Case {
        std::string old_text;
        std::string text;
    } cases[] = {
        {"old text", "Hello there."},
        {"", "into an empty clipboard"},       // an empty clipboard comes back empty
        {"old text", ""},                      // an empty dictation is pasted all the same
        {"naïve", "Grüße aus Köln – 東京 ✓"},  // any text, byte for byte
    };
    for (const Case& c : cases) {
        Rig rig(c.old_text);
        rig.typist->type_into_active_app(c.text);
        EXPECT_EQ(rig.keys->sent(), std::vector<std::string>{"ctrl+v -> " + c.text});
        EXPECT_EQ(rig.clipboard->text(), c.text) << "restored too early";
        ASSERT_TRUE(rig.restores->wait_ended(1));
        EXPECT_EQ(rig.clipboard->text(), c.old_text);
    }
}

TEST(ClipboardTypist, WaitsBetweenWritingAndSending) {
    Rig rig("old", TypingDelays{50ms, 60ms});
    auto start = std::chrono::steady_clock::now();
    rig.typist->type_into_active_app("text");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(ClipboardTypist, KeepsACopyTheUserMadeBeforeTheRestore) {
    Rig rig;
    rig.typist->type_into_active_app("dictated");
    rig.clipboard->copy("copied by the user");
    ASSERT_TRUE(rig.restores->wait_ended(1));
    EXPECT_EQ(rig.clipboard->text(), "copied by the user");
}

TEST(ClipboardTypist, UnreadableClipboardPastesAndLeavesTheText) {
    Rig rig;
    rig.clipboard->fail_read(true);
    rig.typist->type_into_active_app("dictated");
    EXPECT_EQ(rig.keys->sent(), std::vector<std::string>{"ctrl+v -> dictated"});
    rig.clipboard->fail_read(false);
    EXPECT_EQ(rig.restores->started(), 0) << "nothing known to restore";
    EXPECT_EQ(rig.clipboard->text(), "dictated");
}

TEST(ClipboardTypist, FailedWriteReachesTheCallerBeforeAnythingIsSent) {
    Rig rig;
    rig.clipboard->fail_write(true);
    try {
        rig.typist->type_into_active_app("dictated");
        ADD_FAILURE() << "no error";
    } catch (const PasteError&) {
        ADD_FAILURE() << "a PasteError would say the text was put on the clipboard";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "clipboard locked") << "the clipboard's own error, as it was";
    }
    EXPECT_TRUE(rig.keys->sent().empty());
    rig.clipboard->fail_write(false);
    EXPECT_EQ(rig.restores->started(), 0);
    EXPECT_EQ(rig.clipboard->text(), "old text");
    EXPECT_EQ(rig.clipboard->writes(), 0);
}

TEST(ClipboardTypist, FailedSendReachesTheCallerAndNothingIsRestored) {
    Rig rig;
    rig.keys->fail(true);
    try {
        rig.typist->type_into_active_app("dictated");
        ADD_FAILURE() << "no error";
    } catch (const PasteError& e) {
        EXPECT_TRUE(e.text_on_clipboard());
        EXPECT_STREQ(e.what(), "no keyboard");
    }
    EXPECT_EQ(rig.restores->started(), 0);
    EXPECT_EQ(rig.clipboard->text(), "dictated");
}

TEST(ClipboardTypist, FailedRestoreIsIgnored) {
    Rig rig;
    rig.typist->type_into_active_app("dictated");
    rig.clipboard->fail_write(true);
    ASSERT_TRUE(rig.restores->wait_ended(1));
    EXPECT_EQ(rig.clipboard->text(), "dictated");
}

TEST(ClipboardTypist, NoThreadForTheRestoreRestoresInPlaceAndFreesTheNextPaste) {
    auto clipboard = std::make_shared<FakeClipboard>("old text");
    auto keys = std::make_shared<FakeKeys>(*clipboard);
    auto typist =
        std::make_shared<ClipboardTypist>(clipboard, keys, FAST, [](std::function<void()>) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    typist->type_into_active_app("first");
    EXPECT_EQ(clipboard->text(), "old text") << "the restore happens before the paste returns";

    // On a thread of its own, so that a paste stuck on the lock fails this test instead
    // of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([typist, clipboard, keys, done] {
        typist->type_into_active_app("second");
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready)
        << "the second paste still waits for the paste lock after 5 s";
    EXPECT_EQ(keys->sent(), (std::vector<std::string>{"ctrl+v -> first", "ctrl+v -> second"}));
    EXPECT_EQ(clipboard->text(), "old text");
}

TEST(ClipboardTypist, AnOverlappingPasteWaitsForTheEarlierRestore) {
    Rig rig;
    auto start = std::chrono::steady_clock::now();
    rig.typist->type_into_active_app("first");
    rig.typist->type_into_active_app("second");  // within the first one's restore delay
    EXPECT_GE(std::chrono::steady_clock::now() - start, FAST.restore);
    // The first text stayed on the clipboard for the whole delay, and the second paste
    // saved the user's text, not the first dictation.
    EXPECT_EQ(rig.keys->sent(), (std::vector<std::string>{"ctrl+v -> first", "ctrl+v -> second"}));
    ASSERT_TRUE(rig.restores->wait_ended(2));
    EXPECT_EQ(rig.clipboard->text(), "old text");
    EXPECT_EQ(rig.clipboard->writes(), 4);  // first, restore, second, restore
}

TEST(ClipboardTypist, APasteAfterAUserCopyBringsBackTheCopy) {
    Rig rig;
    rig.typist->type_into_active_app("first");
    rig.clipboard->copy("copied");
    rig.typist->type_into_active_app("second");
    ASSERT_TRUE(rig.restores->wait_ended(2));
    EXPECT_EQ(rig.clipboard->text(), "copied");
}

TEST(ClipboardTypist, ConcurrentPastesAreSerialised) {
    Rig rig;
    std::deque<test::LimitedThread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(
            [&, i] { rig.typist->type_into_active_app("text " + std::to_string(i)); });
    }
    for (auto& t : threads) {
        t.join("a paste of the four");
    }
    // Each ctrl+v went out while its own text was on the clipboard.
    std::vector<std::string> sent = rig.keys->sent();
    ASSERT_EQ(sent.size(), 4u);
    std::set<std::string> distinct(sent.begin(), sent.end());
    EXPECT_EQ(distinct.size(), 4u);
    ASSERT_TRUE(rig.restores->wait_ended(4));
    EXPECT_EQ(rig.clipboard->text(), "old text");
}

TEST(ClipboardTypist, DestroyingItCancelsThePendingRestore) {
    Rig rig;
    rig.typist->type_into_active_app("dictated");
    rig.typist.reset();
    ASSERT_TRUE(rig.restores->wait_ended(1));
    EXPECT_EQ(rig.clipboard->text(), "dictated");
}

}  // namespace
}  // namespace vocarra

namespace vocarra {
namespace {

// A clipboard with several formats, as after copying a screenshot or rich text: the
// dictation replaces them with its text, and the restore puts every one of them back.
class FormatsClipboard : public Clipboard {
  public:
    explicit FormatsClipboard(ClipboardContents contents) : contents_(std::move(contents)) {}

    std::optional<std::string> read() override {
        std::lock_guard lock(mutex_);
        return contents_.text();
    }
    void write(const std::string& text) override {
        std::lock_guard lock(mutex_);
        contents_ = ClipboardContents::of_text(text);
    }
    std::optional<ClipboardContents> save() override {
        std::lock_guard lock(mutex_);
        return contents_;
    }
    void restore(const ClipboardContents& contents) override {
        std::lock_guard lock(mutex_);
        contents_ = contents;
        ++restores_;
    }
    ClipboardContents contents() {
        std::lock_guard lock(mutex_);
        return contents_;
    }
    int restores() {
        std::lock_guard lock(mutex_);
        return restores_;
    }

  private:
    std::mutex mutex_;
    ClipboardContents contents_;
    int restores_ = 0;
};

class NoKeys : public KeySender {
  public:
    void send(const std::string&) override {}
};

TEST(ClipboardTypist, EveryFormatOfTheOldClipboardComesBack) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);  // bytes with a zero in them
    const ClipboardContents cases[] = {
        {{{"image/png", png}}},                                    // only a screenshot
        {{{"text/html", "<b>bold</b>"}, {"text/plain", "bold"}}},  // rich text
        {{{"text/uri-list", "file:///tmp/a.txt\r\n"}}},            // files
        {},                                                        // an empty clipboard
    };
    for (const ClipboardContents& old : cases) {
        auto clipboard = std::make_shared<FormatsClipboard>(old);
        auto restores = std::make_shared<RestoreTracker>();
        ClipboardTypist typist(clipboard, std::make_shared<NoKeys>(), FAST, restores->starter());
        typist.type_into_active_app("dictated");
        ASSERT_TRUE(restores->wait_ended(1));
        ASSERT_EQ(clipboard->restores(), 1);
        EXPECT_EQ(clipboard->contents(), old) << ::testing::PrintToString(old.text());
    }
}

// A copy with no text made during the paste is the user's: nothing is restored over it.
TEST(ClipboardTypist, AnImageCopiedDuringThePasteIsKept) {
    auto clipboard = std::make_shared<FormatsClipboard>(ClipboardContents::of_text("old"));
    auto restores = std::make_shared<RestoreTracker>();
    ClipboardTypist typist(clipboard, std::make_shared<NoKeys>(), FAST, restores->starter());
    typist.type_into_active_app("dictated");
    const ClipboardContents image{{{"image/png", "new screenshot"}}};
    clipboard->restore(image);  // the user's copy
    ASSERT_TRUE(restores->wait_ended(1));
    EXPECT_EQ(clipboard->restores(), 1) << "the typist restored over the user's copy";
    EXPECT_EQ(clipboard->contents(), image);
}

}  // namespace
}  // namespace vocarra

namespace vocarra {
namespace {

// Keys for a focused window of a known class, recording the chords they are asked for.
class ClassKeys : public KeySender {
  public:
    explicit ClassKeys(std::vector<std::string> classes) : classes_(std::move(classes)) {}
    void send(const std::string& chord) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(chord);
    }
    std::vector<std::string> focused_window_classes() override {
        if (classes_.empty()) {
            throw std::runtime_error("no focus");
        }
        return classes_;
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    std::vector<std::string> classes_;
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

TEST(ClipboardTypist, ThePasteKeysAreThoseOfTheFocusedWindow) {
    struct Case {
        std::vector<std::string> classes;  // empty: the focus cannot be read
        PasteKeyOverrides overrides;
        std::string chord;
    } cases[] = {
        {{"gedit", "Gedit"}, {}, "ctrl+v"},
        {{"lxterminal", "Lxterminal"}, {}, "ctrl+shift+v"},
        {{"xterm", "XTerm"}, {}, "shift+insert"},
        {{"xterm", "XTerm"}, {{"xterm", "ctrl+shift+v"}}, "ctrl+shift+v"},
        {{}, {}, "ctrl+v"},
    };
    for (const Case& c : cases) {
        auto keys = std::make_shared<ClassKeys>(c.classes);
        ClipboardTypist typist(std::make_shared<FormatsClipboard>(ClipboardContents{}), keys, FAST,
                               start_detached, [&c] { return c.overrides; });
        typist.type_into_active_app("dictated");
        EXPECT_EQ(keys->sent(), std::vector<std::string>{c.chord})
            << ::testing::PrintToString(c.classes);
    }
}

}  // namespace
}  // namespace vocarra
