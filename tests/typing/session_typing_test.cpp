/*
 * Checks hand-written session facts against the typing way chosen for them and the log line about
 * it. Each row goes through choose_typing_way first, and the way it returns, not the expected one,
 * goes on to describe_session, so one wrong choice can fail both checks.
 */
#include "engine/typing/session_typing.h"

#include <gtest/gtest.h>

namespace vocarra {
namespace {

// Which way each kind of session types, and what the log says of it.
TEST(SessionTyping, EachSessionTypesItsOwnWay) {
    struct Case {
        const char* what;
        SessionFacts facts;
        TypingWay way;
        // Only a part of the line: the XWayland row stops at "data-control", so the wording after
        // it is not checked.
        const char* says;
    };
    // The facts go by position: Windows, X11, Wayland, compositor name, data control, virtual
    // keyboard. KDE's closing true, false means a clipboard within reach but no keys, hence
    // Nothing.
    const Case cases[] = {
        {"an X11 session",
         {false, true, false, "", false, false},
         TypingWay::X11,
         "X11; typing through XTest"},
        {"sway, no XWayland",
         {false, false, true, "sway", true, true},
         TypingWay::Wlroots,
         "Wayland (sway); typing through the data-control clipboard and the virtual keyboard"},
        {"sway with XWayland: still native",
         {false, true, true, "sway", true, true},
         TypingWay::Wlroots,
         "Wayland (sway) with XWayland; typing through the data-control"},
        {"GNOME with XWayland: its X11 windows only",
         {false, true, true, "GNOME", false, false},
         TypingWay::X11,
         "into X11 windows only"},
        {"a compositor without the virtual keyboard",
         {false, false, true, "KDE", true, false},
         TypingWay::Nothing,
         "nothing can type here: dictations stay on the clipboard and in History"},
        {"a compositor with neither protocol, no XWayland",
         {false, false, true, "GNOME", false, false},
         TypingWay::Nothing,
         "Wayland (GNOME); nothing can type or reach the clipboard here: dictations stay in "
         "History"},
        {"no display at all",
         {false, false, false, "", false, false},
         TypingWay::Nothing,
         "no display; nothing can type or reach the clipboard here"},
        {"Windows", {true, false, false, "", false, false}, TypingWay::Windows, "Windows"},
    };
    for (const Case& c : cases) {
        const TypingWay way = choose_typing_way(c.facts);
        // A failed row does not stop the loop, so c.what must tell which one it was.
        EXPECT_EQ(way, c.way) << c.what;
        const std::string line = describe_session(c.facts, way);
        EXPECT_NE(line.find(c.says), std::string::npos) << c.what << ": " << line;
    }
}

}  // namespace
}  // namespace vocarra
