#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/typing/paste_keys.h"

namespace vocarra {
namespace {

TEST(PasteKeys, TheFocusedWindowsClassChoosesTheKeys) {
    struct Case {
        std::vector<std::string> classes;
        std::string chord;
    } cases[] = {
        {{}, "ctrl+v"},                          // nothing known: the default
        {{"kate", "org.kde.kate"}, "ctrl+v"},    // an ordinary program
        {{"xterm", "XTerm"}, "shift+insert"},    // both WM_CLASS parts
        {{"uxterm", "UXTerm"}, "shift+insert"},  //
        {{"urxvt", "URxvt"}, "shift+insert"},
        {{"XTerm"}, "shift+insert"},                       // the class part alone, any case
        {{"terminal", "Gnome-terminal"}, "ctrl+shift+v"},  // matched by the class part
        {{"konsole", "konsole"}, "ctrl+shift+v"},
        {{"xfce4-terminal", "Xfce4-terminal"}, "ctrl+shift+v"},
        {{"lxterminal", "Lxterminal"}, "ctrl+shift+v"},
        {{"sakura", "Sakura"}, "ctrl+shift+v"},
        {{"kitty", "kitty"}, "ctrl+shift+v"},
        {{"Alacritty", "Alacritty"}, "ctrl+shift+v"},
        {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, "ctrl+shift+v"},
        {{"terminator", "Terminator"}, "ctrl+shift+v"},
        {{"tilix", "Tilix"}, "ctrl+shift+v"},
        {{"qterminal", "qterminal"}, "ctrl+shift+v"},
        {{"CASCADIA_HOSTING_WINDOW_CLASS", "WindowsTerminal"}, "ctrl+v"},
        {{"ConsoleWindowClass", "cmd"}, "ctrl+v"},
        {{"xtermish"}, "ctrl+v"},  // a whole name, never a part of one
        {{"my-xterm"}, "ctrl+v"},  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paste_chord_for(c.classes), c.chord) << ::testing::PrintToString(c.classes);
    }
}

TEST(PasteKeys, AHandSetChordWinsOverTheTableForItsClassOnly) {
    const PasteKeyOverrides overrides = {
        {"XTerm", "ctrl+shift+v"},  // written in any case
        {"mintty", "shift+insert"},
        {"kitty", ""},  // an empty chord is no override
    };
    struct Case {
        std::vector<std::string> classes;
        std::string chord;
    } cases[] = {
        {{"xterm", "XTerm"}, "ctrl+shift+v"},
        {{"mintty", "mintty"}, "shift+insert"},
        {{"kitty", "kitty"}, "ctrl+shift+v"},
        {{"uxterm", "UXTerm"}, "shift+insert"},  // its neighbour in the table is kept
        {{"gedit", "Gedit"}, "ctrl+v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paste_chord_for(c.classes, overrides), c.chord)
            << ::testing::PrintToString(c.classes);
    }
}

TEST(PasteKeys, OnlyShiftInsertMayPasteTheSelection) {
    struct Case {
        std::string chord;
        bool primary;
    } cases[] = {
        {"shift+insert", true},       {"Shift+Insert", true}, {"insert + shift", true},
        {"shift+ins", true},          {"ctrl+v", false},      {"ctrl+shift+v", false},
        {"ctrl+shift+insert", false}, {"insert", false},      {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chord_may_paste_primary(c.chord), c.primary) << c.chord;
    }
}

}  // namespace
}  // namespace vocarra
