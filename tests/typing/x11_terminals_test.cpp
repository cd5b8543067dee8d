// Dictations pasted into the real terminals of the paste-keys table (run under
// scripts/with-rigs.sh), each running `cat > FILE` while the PRIMARY selection holds an
// unrelated text: the file must hold exactly the dictated text, never the selection (xterm's
// shift+insert pastes PRIMARY), and the clipboard and the selection the user had must both
// come back after each paste.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/clipboard_typist.h"
#include "engine/typing/paste_keys.h"
#include "tests/support/log_capture.h"
#include "tests/support/restore_tracker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// What a shell runs in the terminal: raw input, so cat gets each paste without waiting for
// a line's end. %s is the file.
std::string cat_command(const std::filesystem::path& file) {
    return "stty -icanon -echo; exec cat > '" + file.string() + "'";
}

struct Terminal {
    std::string name;     // the test's name
    std::string package;  // the Debian package that brings it
    std::string window_class;
    // The program and its arguments before the shell command; `shell_words` says whether
    // the command goes as "sh" "-c" COMMAND (else as one string the terminal splits).
    std::vector<std::string> program;
    bool shell_words = true;
    // A server the program hands its windows to, started first (gnome-terminal's).
    std::vector<std::string> server = {};
};

void PrintTo(const Terminal& t, std::ostream* os) {
    *os << t.name;
}

const std::string GNOME_APP_ID = "org.vocarra.TestTerminal";

const Terminal TERMINALS[] = {
    {"xterm", "xterm", "xterm", {"xterm", "-e"}},
    {"urxvt", "rxvt-unicode", "urxvt", {"urxvt", "-e"}},
    {"lxterminal", "lxterminal", "lxterminal", {"lxterminal", "-e"}},
    {"sakura", "sakura", "sakura", {"sakura", "-e"}, false},
    {"xfce4_terminal",
     "xfce4-terminal",
     "xfce4-terminal",
     {"xfce4-terminal", "--disable-server", "-x"}},
    {"qterminal", "qterminal", "qterminal", {"qterminal", "-e"}},
    {"terminator", "terminator", "terminator", {"terminator", "--no-dbus", "-x"}},
    {"tilix", "tilix", "tilix", {"tilix", "-e"}, false},
    {"kitty", "kitty", "kitty", {"kitty"}},
    {"alacritty", "alacritty", "alacritty", {"alacritty", "-e"}},
    {"gnome_terminal",
     "gnome-terminal",
     "gnome-terminal-server",
     {"gnome-terminal", "--app-id", GNOME_APP_ID, "--"},
     true,
     {"/usr/libexec/gnome-terminal-server", "--app-id", GNOME_APP_ID}},
};

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class X11TerminalsTest : public ::testing::TestWithParam<Terminal> {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        const Terminal& t = GetParam();
        if (test::shell("which " + t.program[0] + " >/dev/null") != 0) {
            GTEST_SKIP() << "needs " << t.program[0] << " (Debian package " << t.package << ")";
        }
        typist = std::make_unique<ClipboardTypist>(
            std::make_shared<QtClipboard>(), make_keyboard_hook(), TypingDelays{},
            restores->starter(), PasteKeysSource{}, make_clipboard_owner());
        typist->on_paste_not_landed([this] { ++not_landed; });
    }

    std::shared_ptr<test::RestoreTracker> restores = std::make_shared<test::RestoreTracker>();
    std::unique_ptr<ClipboardTypist> typist;
    std::atomic<int> not_landed{0};
};

TEST_P(X11TerminalsTest, GetsTheDictationNeverTheSelectionAndBothComeBack) {
    const Terminal& t = GetParam();
    TempDir dir;
    const std::filesystem::path out = dir.path() / "typed.txt";
    const std::vector<std::string> env = test::environment_in(dir.path() / "home");

    std::unique_ptr<test::Child> server;
    if (!t.server.empty()) {
        server = std::make_unique<test::Child>(t.server, env);
        ASSERT_TRUE(server->started()) << t.server[0] << " did not start";
    }
    std::vector<std::string> args = t.program;
    if (t.shell_words) {
        args.insert(args.end(), {"sh", "-c", cat_command(out)});
    } else {
        args.push_back("sh -c \"" + cat_command(out) + "\"");
    }
    // A client that hands its window to a server gives up when the server is not on the
    // bus yet, and a second client would open a second window: the client starts once the
    // server's name is there.
    if (server) {
        ASSERT_EQ(test::shell("gdbus wait --session --timeout " +
                              std::to_string(test::WAIT_LIMIT.count()) + " " + GNOME_APP_ID),
                  0)
            << t.server[0] << " did not take its name " << GNOME_APP_ID << " on the bus within "
            << test::WAIT_LIMIT.count() << " s";
    }
    test::Child client(args, env);
    ASSERT_TRUE(client.started()) << t.program[0] << " did not start";
    const auto ready_by = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < ready_by) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(out))
        << t.name << " did not start cat within " << test::WAIT_LIMIT.count() << " s";
    const std::string window = test::wait_for_one_window("--classname '^" + t.window_class + "$'");
    ASSERT_FALSE(window.empty()) << "no single " << t.name << " window was mapped";
    ASSERT_TRUE(test::activate_window(window))
        << "the " << t.name << " window did not get the focus";
    const std::string keys = paste_chord_for({t.window_class});
    test::LogCapture log;

    std::string expected;
    for (int round = 0; round < 2; ++round) {
        const std::string old_clipboard = "old clipboard " + std::to_string(round);
        const std::string old_selection = "rm -rf unrelated selection " + std::to_string(round);
        ASSERT_TRUE(test::xclip_write(old_clipboard));
        ASSERT_TRUE(test::xclip_write(old_selection, "primary"));
        const std::string text = "Dictation " + std::to_string(round) + ", grüße ✓. ";
        expected += text;
        typist->type_into_active_app(text);

        const auto by = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
        while (file_text(out) != expected && std::chrono::steady_clock::now() < by) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(file_text(out), expected) << t.name << " pasted with " << keys;
        ASSERT_TRUE(restores->wait_ended(round + 1))
            << "paste " << round << "'s finish did not end";
        EXPECT_EQ(test::xclip_read(), old_clipboard) << "the clipboard did not come back";
        EXPECT_EQ(test::xclip_read("primary"), old_selection) << "the selection did not come back";
    }
    EXPECT_EQ(not_landed.load(), 0) << "a paste into " << t.name << " was not confirmed";
    if (HasFailure()) {
        std::printf("the typist's log:\n%s", log.text().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, X11TerminalsTest, ::testing::ValuesIn(TERMINALS),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vocarra
