// The confirmed paste on a real X display (run under scripts/with-rigs.sh): our own
// clipboard owner serves the dictated text, a Qt text field reads and receives it, a window
// that reads nothing leaves the paste unconfirmed, a clipboard manager that reads every
// new clipboard content is not taken for the target, and a compositor's read for a native
// window (as GNOME's bridge to XWayland makes it) is.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/log_capture.h"
#include "tests/support/restore_tracker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// A clipboard manager: a program of its own (a process of its own, as a real one is, not
// only a connection) that reads the clipboard every 50 ms, before and after the keys.
class ClipboardManager {
  public:
    ClipboardManager()
        : reads_file_(dir_.path() / "reads"),
          process_({"sh", "-c",
                    "while :; do timeout 2 xclip -selection clipboard -o >/dev/null 2>&1 && "
                    "echo >> '" +
                        reads_file_.string() + "'; sleep 0.05; done"},
                   test::environment_in(dir_.path() / "home")) {}
    int reads() const {
        std::ifstream in(reads_file_);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
        }
        return n;
    }

  private:
    TempDir dir_;
    std::filesystem::path reads_file_;
    test::Child process_;
};

// A mapped, focused window that takes no text and never reads the clipboard: xev, in a
// process of its own, as a real target is. (The owner takes a read by any client of the
// target's process for the target's, and this test process's own Qt clipboard may read:
// a window of this process would let such a read confirm the paste.)
class DeafWindow {
  public:
    DeafWindow()
        : xev_({"sh", "-c",
                "exec xev -geometry 200x100+10+10 -name 'vocarra deaf window' >/dev/null"},
               test::environment_in(dir_.path() / "home")) {}
    // Gives it the focus, as the window manager would, once it is mapped.
    bool focus() {
        if (window_.empty()) {
            window_ = test::wait_for_one_window("--name '^vocarra deaf window$'");
        }
        return !window_.empty() && test::activate_window(window_);
    }

  private:
    TempDir dir_;
    test::Child xev_;
    std::string window_;
};

// A Wayland compositor's bridge to XWayland as Mutter makes it: while a native window has the
// focus, the X input focus is on a window of the compositor's own ("no focus", input only,
// off the screen), and the compositor reads the X11 clipboard for that native window's paste
// over the same connection, into a window of its own. This one reads the clipboard as UTF-8
// once a key reaches its focus window (the paste keys going to the native window).
class BridgeStandIn {
  public:
    BridgeStandIn() {
        d_ = XOpenDisplay(nullptr);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.event_mask = KeyPressMask;
        no_focus_ = XCreateWindow(d_, DefaultRootWindow(d_), -100, -100, 1, 1, 0, 0, InputOnly,
                                  CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
        reader_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -100, -100, 1, 1, 0, 0, 0);
        XMapWindow(d_, no_focus_);
        XSync(d_, False);
    }
    ~BridgeStandIn() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        XDestroyWindow(d_, reader_);
        XDestroyWindow(d_, no_focus_);
        XCloseDisplay(d_);
    }
    // Takes the X input focus, as the compositor does when a native window gets it.
    bool focus() {
        for (int i = 0; i < 50; ++i) {
            XSetInputFocus(d_, no_focus_, RevertToPointerRoot, CurrentTime);
            XSync(d_, False);
            Window f = None;
            int revert = 0;
            XGetInputFocus(d_, &f, &revert);
            if (f == no_focus_) {
                // No X11 window is the active one (Mutter writes None).
                const Atom active = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
                const unsigned long none = None;
                XChangeProperty(d_, DefaultRootWindow(d_), active, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&none), 1);
                XSync(d_, False);
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // From now on, the first key press is answered by a read of the clipboard.
    void relay_the_paste() {
        thread_ = std::thread([this] { _relay(); });
    }
    std::string read_text() {
        std::lock_guard lock(mutex_);
        return read_;
    }

  private:
    void _relay() {
        const Atom clipboard = XInternAtom(d_, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
        const Atom property = XInternAtom(d_, "VOCARRA_BRIDGE", False);
        const auto end = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
        bool asked = false;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            if (XPending(d_) == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == KeyPress && !asked) {
                XConvertSelection(d_, clipboard, utf8, property, reader_, CurrentTime);
                XFlush(d_);
                asked = true;
            } else if (e.type == SelectionNotify && e.xselection.property == property) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0;
                unsigned long left = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(d_, reader_, property, 0, 1 << 20, True, AnyPropertyType, &type,
                                   &format, &count, &left, &data);
                std::lock_guard lock(mutex_);
                read_.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
                return;
            }
        }
    }

    Display* d_;
    Window no_focus_;
    Window reader_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string read_;
};

class X11ConfirmedPasteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        owner = make_clipboard_owner();
        ASSERT_TRUE(owner) << "no clipboard owner on this display";
        typist = std::make_unique<ClipboardTypist>(std::make_shared<QtClipboard>(),
                                                   make_keyboard_hook(), TypingDelays{},
                                                   restores->starter(), PasteKeysSource{}, owner);
        typist->on_paste_not_landed([this] { ++not_landed; });
    }

    std::shared_ptr<test::RestoreTracker> restores = std::make_shared<test::RestoreTracker>();
    std::shared_ptr<ClipboardOwner> owner;
    std::unique_ptr<ClipboardTypist> typist;
    std::atomic<int> not_landed{0};
};

TEST_F(X11ConfirmedPasteTest, TheFieldReadsTheTextAndTheOldTextComesBackAtOnce) {
    test::KeyWindow window(VOCARRA_KEY_WINDOW);
    ASSERT_TRUE(window.wait_focused());
    ClipboardManager manager;  // reads too, and must not change the outcome
    ASSERT_TRUE(test::xclip_write("old text"));
    test::LogCapture log;

    const std::string text = "Grüße aus Köln – 東京 ✓ \"quoted\" & <tags>";
    typist->type_into_active_app(text);
    EXPECT_TRUE(window.wait_for_line("text " + text)) << window.text();
    ASSERT_TRUE(restores->wait_ended(1)) << "the paste's finish did not end";

    EXPECT_EQ(not_landed.load(), 0);
    EXPECT_EQ(test::xclip_read(), "old text");
    EXPECT_NE(log.text().find("Paste read by its target"), std::string::npos) << log.text();
}

TEST_F(X11ConfirmedPasteTest, AWindowThatNeverReadsLeavesTheTextOnTheClipboard) {
    DeafWindow deaf;
    ASSERT_TRUE(deaf.focus()) << "the deaf window did not get the focus";
    ClipboardManager manager;  // reads every new content, before and after the keys
    ASSERT_TRUE(test::xclip_write("old text"));
    test::LogCapture log;

    typist->type_into_active_app("never read");
    ASSERT_TRUE(restores->wait_ended(1)) << "the paste's finish did not end";

    EXPECT_EQ(not_landed.load(), 1);
    EXPECT_TRUE(log.has("Paste not confirmed")) << log.text();
    EXPECT_GE(manager.reads(), 2) << "the stand-in clipboard manager did not read";
    EXPECT_EQ(test::xclip_read(), "never read") << "a paste by hand must still get it";
}

// GNOME with a native window focused: the compositor's read for that window's paste is
// counted (its reading window and the X focus window are of one X client), while a clipboard
// manager's reads are not; the old text comes back.
TEST_F(X11ConfirmedPasteTest, TheCompositorsReadForANativeWindowCounts) {
    BridgeStandIn bridge;
    ASSERT_TRUE(bridge.focus()) << "the stand-in compositor did not get the X focus";
    ClipboardManager manager;  // reads too, and must not change the outcome
    ASSERT_TRUE(test::xclip_write("old text"));
    test::LogCapture log;
    bridge.relay_the_paste();

    typist->type_into_active_app("for a native window");
    ASSERT_TRUE(restores->wait_ended(1)) << "the paste's finish did not end";

    EXPECT_EQ(bridge.read_text(), "for a native window");
    EXPECT_EQ(not_landed.load(), 0);
    EXPECT_NE(log.text().find("Paste read by its target"), std::string::npos) << log.text();
    EXPECT_EQ(test::xclip_read(), "old text");
}

TEST_F(X11ConfirmedPasteTest, EveryTextTargetAndALongTextAreServed) {
    const std::string text = "café ✓ naïve";
    DeafWindow deaf;  // the reads below are not a paste: the offer stays
    ASSERT_TRUE(deaf.focus());
    ASSERT_TRUE(owner->offer(text, OfferOn::clipboard));
    const std::string targets =
        test::shell_output("xclip -selection clipboard -o -t TARGETS 2>/dev/null");
    for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"}) {
        EXPECT_NE(targets.find(t), std::string::npos) << t << " not in\n" << targets;
    }
    EXPECT_EQ(test::shell_output("xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null"), text);
    EXPECT_EQ(test::shell_output("xclip -selection clipboard -o -t STRING 2>/dev/null"),
              "caf\xe9 ? na\xefve");  // Latin-1, with '?' for what it cannot hold

    // Far beyond one request: the reader gets it in INCR steps.
    std::string long_text;
    for (int i = 0; long_text.size() < 3'000'000; ++i) {
        long_text += "line " + std::to_string(i) + " of a long dictation\n";
    }
    ASSERT_TRUE(owner->offer(long_text, OfferOn::clipboard));
    EXPECT_EQ(test::xclip_read(), long_text);
}

}  // namespace
}  // namespace vocarra
