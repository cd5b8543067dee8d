// Typing into a real X11 text field through the Qt clipboard and the X11 keyboard
// facility (run under scripts/with-rigs.sh).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/restore_tracker.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/gui_thread.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

class X11PasteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        if (std::string(VOCARRA_KEY_WINDOW).empty()) {
            GTEST_SKIP() << "the key window was not built";
        }
        clipboard = std::make_shared<QtClipboard>();
        typist = std::make_unique<ClipboardTypist>(clipboard, make_keyboard_hook(), TypingDelays{},
                                                   restores->starter());
        window = std::make_unique<test::KeyWindow>(VOCARRA_KEY_WINDOW);
        ASSERT_TRUE(window->wait_focused());
    }

    // Qt learns of another program's copy through an X event, a moment after the copy.
    bool clipboard_shows(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (clipboard->read() == text) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Empties the clipboard, as when nothing was ever copied.
    static void clear_clipboard() {
        call_on_gui_thread(
            [] {
                QGuiApplication::clipboard()->clear();
                return true;
            },
            "clipboard");
    }

    std::shared_ptr<test::RestoreTracker> restores = std::make_shared<test::RestoreTracker>();
    std::shared_ptr<QtClipboard> clipboard;
    std::unique_ptr<ClipboardTypist> typist;
    std::unique_ptr<test::KeyWindow> window;
};

TEST_F(X11PasteTest, TheFieldGetsExactlyTheTextAndTheOldTextComesBack) {
    test::xclip_write("old text from another program");
    ASSERT_TRUE(clipboard_shows("old text from another program"));

    const std::string text = "Grüße aus Köln, naïve café – 東京 ✓ \"quoted\" & <tags>";
    typist->type_into_active_app(text);
    EXPECT_TRUE(window->wait_for_line("text " + text)) << window->text();
    EXPECT_EQ(test::xclip_read(), text);  // within the restore delay

    ASSERT_TRUE(restores->wait_ended(1));
    EXPECT_EQ(test::xclip_read(), "old text from another program");
    EXPECT_EQ(window->text(), text);
}

TEST_F(X11PasteTest, ACopyMadeBeforeTheRestoreIsKept) {
    ASSERT_NO_THROW(clipboard->write("old text"));
    typist->type_into_active_app("dictated");
    EXPECT_TRUE(window->wait_for_line("text dictated"));
    test::xclip_write("copied by the user");
    ASSERT_TRUE(restores->wait_ended(1));
    EXPECT_EQ(test::xclip_read(), "copied by the user");
    EXPECT_TRUE(clipboard_shows("copied by the user"));
}

TEST_F(X11PasteTest, AnEmptyClipboardComesBackEmpty) {
    clear_clipboard();
    ASSERT_EQ(clipboard->read(), "");
    typist->type_into_active_app("dictated");
    EXPECT_TRUE(window->wait_for_line("text dictated"));
    ASSERT_TRUE(restores->wait_ended(1));
    EXPECT_EQ(test::xclip_read(), "");
    EXPECT_EQ(clipboard->read(), "");
}

TEST_F(X11PasteTest, TwoQuickDictationsLandInOrderAndTheOldTextComesBack) {
    ASSERT_NO_THROW(clipboard->write("old text"));
    typist->type_into_active_app("one ");
    typist->type_into_active_app("two");
    EXPECT_TRUE(window->wait_for_line("text one two")) << window->text();
    ASSERT_TRUE(restores->wait_ended(2));
    EXPECT_EQ(test::xclip_read(), "old text");
}

// A GUI thread that does not answer (a stuck accessibility bus, a modal loop) makes the
// clipboard fail within its limit instead of holding the paste forever, and the write that
// was given up never lands later.
TEST_F(X11PasteTest, AStuckGuiThreadFailsTheWriteInTimeAndNothingLandsLater) {
    ASSERT_NO_THROW(clipboard->write("old text"));
    std::atomic<bool> release{false};
    QMetaObject::invokeMethod(
        qApp,
        [&release] {
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (!release && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(10ms);
            }
        },
        Qt::QueuedConnection);
    QtClipboard impatient(GuiCallLimits{300ms, 300ms});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(impatient.write("never pasted"), GuiThreadTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the write waited past its limit";
    EXPECT_THROW(ClipboardTypist(std::make_shared<QtClipboard>(GuiCallLimits{300ms, 300ms}),
                                 make_keyboard_hook())
                     .type_into_active_app("never typed"),
                 GuiThreadTimeout);
    release = true;
    ASSERT_TRUE(clipboard_shows("old text"));
    std::this_thread::sleep_for(200ms);  // any late write would have run by now
    EXPECT_EQ(test::xclip_read(), "old text");
    EXPECT_EQ(window->text(), "");
}

}  // namespace
}  // namespace vocarra
