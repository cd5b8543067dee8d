// A real clipboard manager beside a dictation (CopyQ, under scripts/with-rigs.sh): the
// dictated text carries the hint that managers keep no copy of it, so CopyQ's history never
// holds it, while the user's own copies before and after are kept as usual, and the old
// clipboard that comes back carries no such hint. CopyQ 6.4 (Debian 12) honours the hint
// through the automatic command its author gives for it (ignore what carries
// x-kde-passwordManagerHint); later versions honour it without one.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/restore_tracker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// A CopyQ server of the test's own: its own settings folder and session name (CopyQ takes
// at most 16 letters, digits, "-" or "_" for one).
class CopyQ {
  public:
    explicit CopyQ(const std::filesystem::path& home)
        : session_("vtest" + std::to_string(getpid())),
          env_(test::environment_in(home)),
          server_({"copyq", "--session=" + session_}, env_) {
        for (const std::string& e : env_) {
            if (e.rfind("HOME=", 0) == 0 || e.rfind("XDG_", 0) == 0) {
                prefix_ += "'" + e + "' ";
            }
        }
    }
    ~CopyQ() { command("exit"); }
    CopyQ(const CopyQ&) = delete;
    CopyQ& operator=(const CopyQ&) = delete;

    // Runs a CopyQ command against the server; its output.
    std::string command(const std::string& args) {
        return test::shell_output("env " + prefix_ + "copyq --session=" + session_ + " " + args +
                                  " 2>/dev/null");
    }
    // Waits (up to `limit`) until the server watches the clipboard.
    bool wait_monitoring(std::chrono::seconds limit) {
        const auto by = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < by) {
            if (command("monitoring").rfind("true", 0) == 0) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The history's texts, newest first.
    std::vector<std::string> history() {
        const std::string size = command("size");
        const int count = size.empty() ? 0 : std::atoi(size.c_str());
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(command("read " + std::to_string(i)));
        }
        return items;
    }
    bool holds(const std::string& text) {
        for (const std::string& item : history()) {
            if (item == text) {
                return true;
            }
        }
        return false;
    }
    // Waits (up to `limit`) until the history holds `text`.
    bool wait_holds(const std::string& text, std::chrono::seconds limit) {
        const auto by = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < by) {
            if (holds(text)) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

  private:
    std::string session_;
    std::vector<std::string> env_;
    test::Child server_;
    std::string prefix_;
};

TEST(X11ClipboardManager, CopyQKeepsTheUsersCopiesButNoDictation) {
    if (!test::have_display() || !QCoreApplication::instance()) {
        GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
    }
    if (test::shell("which copyq >/dev/null") != 0) {
        GTEST_SKIP() << "needs copyq";
    }
    TempDir dir;
    CopyQ copyq(dir.path() / "home");
    ASSERT_TRUE(copyq.wait_monitoring(15s)) << "CopyQ did not watch the clipboard within 15 s";
    ASSERT_EQ(copyq.command("eval \"setCommands([{name: 'Ignore secrets', automatic: true, "
                            "input: 'x-kde-passwordManagerHint', cmd: 'copyq: ignore()'}]); "
                            "print(commands().length)\""),
              "1")
        << "CopyQ did not take the command that ignores secrets";
    // CopyQ says it watches before its watcher runs: the first copy is made again until
    // CopyQ has kept it.
    const std::string before = "copied before the dictation";
    bool kept = false;
    for (int i = 0; i < 8 && !kept; ++i) {
        ASSERT_TRUE(test::xclip_write(before + (i % 2 ? " " : "")));
        kept = copyq.wait_holds(before + (i % 2 ? " " : ""), 2s);
    }
    ASSERT_TRUE(kept) << "CopyQ kept no copy within 16 s";
    ASSERT_TRUE(test::xclip_write(before));
    ASSERT_TRUE(copyq.wait_holds(before, 5s)) << "CopyQ did not keep a copy within 5 s";

    auto restores = std::make_shared<test::RestoreTracker>();
    ClipboardTypist typist(std::make_shared<QtClipboard>(), make_keyboard_hook(), TypingDelays{},
                           restores->starter(), PasteKeysSource{}, make_clipboard_owner());
    test::KeyWindow window(VOCARRA_KEY_WINDOW);
    ASSERT_TRUE(window.wait_focused()) << "the Qt field did not get the focus";
    const std::string dictated = "my bank pin is four four two one";
    typist.type_into_active_app(dictated);
    ASSERT_TRUE(window.wait_for_line("text " + dictated)) << "the dictation did not land";
    ASSERT_TRUE(restores->wait_ended(1)) << "the paste's finish did not end";
    EXPECT_EQ(test::xclip_read(), before) << "the old clipboard did not come back";
    const std::string targets =
        test::shell_output("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
    EXPECT_EQ(targets.find("x-kde-passwordManagerHint"), std::string::npos)
        << "the old clipboard came back with the hint:\n"
        << targets;

    // A copy after the dictation is kept: by then CopyQ has seen all there was to see.
    const std::string after = "copied after the dictation";
    ASSERT_TRUE(test::xclip_write(after));
    ASSERT_TRUE(copyq.wait_holds(after, 5s)) << "CopyQ did not keep the copy after the dictation";
    const std::vector<std::string> history = copyq.history();
    for (const std::string& item : history) {
        EXPECT_EQ(item.find(dictated), std::string::npos) << "CopyQ kept the dictation";
    }
    EXPECT_TRUE(copyq.holds(before));
}

}  // namespace
}  // namespace vocarra
