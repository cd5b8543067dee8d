// The paste keys chosen for the focused window of a real X11 program, by its WM_CLASS
// (run under scripts/with-rigs.sh).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

// The key window started under the class of a terminal gets that terminal's paste keys:
// the keys it receives are recorded, one "press" line each.
TEST(X11PasteKeys, AWindowOfATerminalsClassGetsThatTerminalsKeys) {
    if (!test::have_display() || !QCoreApplication::instance()) {
        GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
    }
    if (std::string(VOCARRA_KEY_WINDOW).empty()) {
        GTEST_SKIP() << "the key window was not built";
    }
    struct Case {
        std::string window_class;          // given with -name: WM_CLASS's first part
        std::vector<std::string> presses;  // the keys the window receives, in order
    } cases[] = {
        {"lxterminal", {"press Control", "press Shift", "press V"}},
        {"xterm", {"press Shift", "press Ins"}},
        {"some-editor", {"press Control", "press V"}},
    };
    std::shared_ptr<KeyboardHook> keyboard = make_keyboard_hook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_class);
        test::KeyWindow window(VOCARRA_KEY_WINDOW, {"-name", c.window_class});
        ASSERT_TRUE(window.wait_focused()) << "the key window never had the focus";

        std::vector<std::string> classes = keyboard->focused_window_classes();
        for (std::string& name : classes) {
            name = ascii::lower(name);
        }
        EXPECT_NE(std::find(classes.begin(), classes.end(), c.window_class), classes.end())
            << "the focused window's classes: " << ::testing::PrintToString(classes);

        const test::KeyWindow::Mark mark = window.mark();
        ClipboardTypist typist(std::make_shared<QtClipboard>(), keyboard);
        typist.type_into_active_app("dictated");
        const std::string last = c.presses.back();
        EXPECT_TRUE(window.wait_for_line_after(mark, last))
            << "no \"" << last << "\" within " << test::WAIT_LIMIT.count() << " s";
        std::vector<std::string> presses;
        for (const std::string& line : window.lines()) {
            if (line.rfind("press ", 0) == 0) {
                presses.push_back(line);
            }
        }
        EXPECT_EQ(presses, c.presses);
    }
}

}  // namespace
}  // namespace vocarra
