// Enter after a confirmed paste, into real clients (run under scripts/with-rigs.sh): a GTK
// entry (`zenity --entry`, which ends when Enter comes) and a shell's `read` in xterm (which
// ends at the line's end). Each first gets a paste with no Enter, and must still be waiting
// for it; the second paste's Enter, turned on for that window by its own entry, ends it with
// both texts.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/after_paste.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/log_capture.h"
#include "tests/support/restore_tracker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

struct Client {
    std::string name;  // the test's name
    std::string package;
    std::string window_class;  // as xdotool's --classname looks for it
    // The program, whose line of input goes to the file %OUT% (and "done" to %OUT%.done once
    // it has ended).
    std::string command;
};

void PrintTo(const Client& c, std::ostream* os) {
    *os << c.name;
}

const Client CLIENTS[] = {
    {"zenity_entry", "zenity", "zenity",
     "zenity --entry --title 'Enter test' --text 'Type here' > '%OUT%'; echo done > '%OUT%.done'"},
    {"xterm_read", "xterm", "xterm",
     "xterm -e sh -c 'IFS= read -r line; printf %s \"$line\" > \"%OUT%\"; echo done > "
     "\"%OUT%.done\"'"},
};

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

class X11EnterAfterPasteTest : public ::testing::TestWithParam<Client> {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        const std::string program = GetParam().command.substr(0, GetParam().command.find(' '));
        if (test::shell("which " + program + " >/dev/null") != 0) {
            GTEST_SKIP() << "needs " << program << " (Debian package " << GetParam().package << ")";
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

TEST_P(X11EnterAfterPasteTest, EnterGoesOnlyAfterTheConfirmedPasteItIsOnFor) {
    const Client& c = GetParam();
    TempDir dir;
    const std::filesystem::path out = dir.path() / "typed.txt";
    const std::filesystem::path done = dir.path() / "typed.txt.done";
    test::Child client({"sh", "-c", replaced(c.command, "%OUT%", out.string())},
                       test::environment_in(dir.path() / "home"));
    ASSERT_TRUE(client.started()) << c.name << " did not start";
    ASSERT_EQ(test::shell("xdotool search --sync --onlyvisible --classname '^" + c.window_class +
                          "$' windowactivate --sync >/dev/null"),
              0)
        << "the " << c.name << " window did not get the focus";
    std::this_thread::sleep_for(300ms);  // the entry (or the shell's read) takes input
    test::LogCapture log;

    // The setting is off; the window's own entry turns it on, asked for the real WM_CLASS.
    std::vector<std::string> asked_for;
    const std::map<std::string, bool> per_window = {{"XTerm", true}, {"Zenity", true}};
    const AfterConfirmed enter = [&](const std::vector<std::string>& classes) {
        asked_for = classes;
        return keys_after_paste(classes, false, per_window);
    };
    typist->type_then("First part, ", {});
    ASSERT_TRUE(restores->wait_ended(1)) << "the first paste's finish did not end";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(std::filesystem::exists(done)) << c.name << " ended with no Enter sent";

    typist->type_then("then the rest ✓", enter);
    ASSERT_TRUE(restores->wait_ended(2)) << "the second paste's finish did not end";
    const auto by = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < by) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(done)) << c.name << " got no Enter within 5 s";
    std::string typed = file_text(out);
    if (!typed.empty() && typed.back() == '\n') {
        typed.pop_back();  // zenity ends its answer with a newline
    }
    EXPECT_EQ(typed, "First part, then the rest ✓");
    EXPECT_FALSE(asked_for.empty()) << "the window's classes were not known";
    EXPECT_EQ(not_landed.load(), 0) << "a paste into " << c.name << " was not confirmed";
    EXPECT_TRUE(log.has("Sent return after the paste")) << log.text();
    if (HasFailure()) {
        std::printf("the typist's log:\n%s", log.text().c_str());
    }
}

// The focus moves to another window between the paste and its Enter (the user clicked
// elsewhere): neither window gets the Enter.
TEST_P(X11EnterAfterPasteTest, NoEnterWhenTheFocusMovedAfterThePaste) {
    const Client& c = GetParam();
    if (test::shell("which xterm >/dev/null") != 0) {
        GTEST_SKIP() << "needs xterm (Debian package xterm) for the other window";
    }
    TempDir dir;
    const std::filesystem::path out = dir.path() / "typed.txt";
    const std::filesystem::path done = dir.path() / "typed.txt.done";
    const std::filesystem::path other_done = dir.path() / "other.done";
    test::Child client({"sh", "-c", replaced(c.command, "%OUT%", out.string())},
                       test::environment_in(dir.path() / "home"));
    // Its own instance name, so the search for the client's window never finds it.
    test::Child other({"xterm", "-name", "vocarra-other", "-T", "vocarra-other-window", "-e", "sh",
                       "-c", "IFS= read -r line; echo done > '" + other_done.string() + "'"},
                      test::environment_in(dir.path() / "home"));
    ASSERT_TRUE(client.started() && other.started()) << "the two windows did not start";
    // Neither program ends by itself here (no Enter comes): their windows are closed at the
    // end, or they would outlive the test holding its output open.
    struct Closer {
        std::string window_class;
        ~Closer() {
            test::shell("timeout 5 xdotool search --classname '^" + window_class +
                        "$' windowkill >/dev/null 2>&1");
            test::shell(
                "timeout 5 xdotool search --name '^vocarra-other-window$' windowkill "
                ">/dev/null 2>&1");
        }
    } closer{c.window_class};
    ASSERT_EQ(test::shell(
                  "timeout 20 xdotool search --sync --onlyvisible --name '^vocarra-other-window$' "
                  ">/dev/null"),
              0)
        << "the other window did not show";
    ASSERT_EQ(test::shell("xdotool search --sync --onlyvisible --classname '^" + c.window_class +
                          "$' windowactivate --sync >/dev/null"),
              0)
        << "the " << c.name << " window did not get the focus";
    std::this_thread::sleep_for(300ms);  // the entry (or the shell's read) takes input
    test::LogCapture log;

    std::atomic<bool> moved{false};
    const AfterConfirmed enter = [&](const std::vector<std::string>&) {
        moved = test::shell(
                    "timeout 10 xdotool search --onlyvisible --name '^vocarra-other-window$' "
                    "windowactivate --sync >/dev/null") == 0;
        return std::string("return");
    };
    typist->type_then("Not for the other window", enter);
    ASSERT_TRUE(restores->wait_ended(1)) << "the paste's finish did not end";
    ASSERT_TRUE(moved) << "the focus could not be moved to the other window";
    std::this_thread::sleep_for(800ms);
    EXPECT_FALSE(std::filesystem::exists(other_done)) << "the other window got the Enter";
    EXPECT_FALSE(std::filesystem::exists(done))
        << c.name << " got an Enter it no longer had the focus for";
    EXPECT_TRUE(log.has("The focus moved after the paste: no return sent")) << log.text();
    EXPECT_EQ(not_landed.load(), 0) << "the paste into " << c.name << " was not confirmed";
}

INSTANTIATE_TEST_SUITE_P(Clients, X11EnterAfterPasteTest, ::testing::ValuesIn(CLIENTS),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vocarra
