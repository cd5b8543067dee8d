// Dictations pasted into real programs, twenty times each (run under scripts/with-rigs.sh):
// a Qt text field, a GTK entry and a terminal (sakura, running cat into a file). Each
// dictation must land whole, be confirmed by the program's read, and the clipboard the
// user had must come back after it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

constexpr int ROUNDS = 20;

// What one client shows of the dictations it received so far.
using Received = std::function<bool(const std::string& expected)>;

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class X11RealClientsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        typist = std::make_unique<ClipboardTypist>(
            std::make_shared<QtClipboard>(), make_keyboard_hook(), TypingDelays{},
            restores->starter(), PasteKeysSource{}, make_clipboard_owner());
        typist->on_paste_not_landed([this] { ++not_landed; });
    }

    // Pastes ROUNDS dictations; `received` tells whether the client holds the expected
    // text within its time. Reports the landings and the times from the keys to the read.
    void dictate_rounds(const std::string& client, const Received& received) {
        test::LogCapture log;
        std::string expected;
        int landed = 0;
        int restored = 0;
        for (int i = 0; i < ROUNDS; ++i) {
            const std::string old = "old clipboard " + std::to_string(i);
            ASSERT_TRUE(test::xclip_write(old));
            const std::string text = "Dictation " + std::to_string(i) + ", grüße ✓. ";
            expected += text;
            typist->type_into_active_app(text);
            if (received(expected)) {
                ++landed;
            }
            ASSERT_TRUE(restores->wait_ended(i + 1)) << "paste " << i << "'s finish did not end";
            if (test::xclip_read() == old) {
                ++restored;
            }
        }
        std::printf("%s: %d of %d landed, %d old clipboards back, %d unconfirmed\n", client.c_str(),
                    landed, ROUNDS, restored, not_landed.load());
        std::istringstream lines(log.text());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Paste read by its target") != std::string::npos) {
                std::printf("  %s\n", line.substr(20).c_str());
            }
        }
        EXPECT_EQ(landed, ROUNDS);
        EXPECT_EQ(restored, ROUNDS);
        EXPECT_EQ(not_landed.load(), 0);
    }

    std::shared_ptr<test::RestoreTracker> restores = std::make_shared<test::RestoreTracker>();
    std::unique_ptr<ClipboardTypist> typist;
    std::atomic<int> not_landed{0};
};

TEST_F(X11RealClientsTest, AQtTextField) {
    test::KeyWindow window(VOCARRA_KEY_WINDOW);
    ASSERT_TRUE(window.wait_focused()) << "the Qt field did not get the focus";
    dictate_rounds("Qt text field", [&](const std::string& expected) {
        return window.wait_for_line("text " + expected);
    });
}

TEST_F(X11RealClientsTest, AGtkEntry) {
    const std::string program = "/usr/bin/python3";
    if (access(program.c_str(), X_OK) != 0 || test::shell("/usr/bin/python3 -c 'import gi'") != 0) {
        GTEST_SKIP() << "needs python3-gi and gir1.2-gtk-3.0";
    }
    test::KeyWindow window(program, {VOCARRA_GTK_ENTRY});
    ASSERT_TRUE(window.wait_focused()) << "the GTK entry did not get the focus";
    dictate_rounds("GTK entry", [&](const std::string& expected) {
        return window.wait_for_line("text " + expected);
    });
}

TEST_F(X11RealClientsTest, ATerminalRunningCat) {
    if (test::shell("which sakura >/dev/null") != 0) {
        GTEST_SKIP() << "needs sakura";
    }
    TempDir dir;
    const std::filesystem::path out = dir.path() / "typed.txt";
    // Raw input, so that cat gets each paste without waiting for a line's end.
    const std::string command = "sh -c 'stty -icanon -echo; exec cat > " + out.string() + "'";
    std::vector<std::string> args = {"sakura", "-e", command};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "sakura", nullptr, nullptr, argv.data(), environ), 0);
    struct Stop {
        pid_t pid;
        ~Stop() { test::stop_child(pid); }
    } stop{pid};

    const auto ready_by = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < ready_by) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(out))
        << "the terminal did not start cat within " << test::WAIT_LIMIT.count() << " s";
    const std::string window = test::wait_for_one_window("--classname '^sakura$'");
    ASSERT_FALSE(window.empty()) << "no single sakura window was mapped";
    ASSERT_TRUE(test::activate_window(window)) << "the sakura window did not get the focus";
    dictate_rounds("sakura terminal", [&](const std::string& expected) {
        const auto by = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
        while (std::chrono::steady_clock::now() < by) {
            if (file_text(out) == expected) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the terminal's file holds:\n" << file_text(out);
        return false;
    });
}

}  // namespace
}  // namespace vocarra
