#include "engine/typing/session_typing.h"

namespace vocarra {

TypingWay choose_typing_way(const SessionFacts& facts) {
    if (facts.windows) {
        return TypingWay::Windows;
    }
    if (facts.wayland_display && facts.data_control && facts.virtual_keyboard) {
        return TypingWay::Wlroots;
    }
    if (facts.x11_display) {
        return TypingWay::X11;
    }
    return TypingWay::Nothing;
}

std::string describe_session(const SessionFacts& facts, TypingWay way) {
    if (facts.windows) {
        return "Windows; typing through SendInput and the clipboard";
    }
    std::string line =
        facts.wayland_display ? "Wayland" : (facts.x11_display ? "X11" : "no display");
    if (!facts.desktop.empty()) {
        line += " (" + facts.desktop + ")";
    }
    if (facts.wayland_display && facts.x11_display) {
        line += " with XWayland";
    }
    switch (way) {
        case TypingWay::Wlroots:
            return line +
                   "; typing through the data-control clipboard and the virtual keyboard; "
                   "no global hotkey here: the desktop's shortcuts run vocarra --toggle";
        case TypingWay::X11:
            return line + (facts.wayland_display
                               ? "; typing through XTest and the X11 clipboard, into X11 "
                                 "windows only; the hotkey sees the keys of X11 windows only"
                               : "; typing through XTest and the X11 clipboard");
        case TypingWay::Windows:
            return line;
        case TypingWay::Nothing:
            break;
    }
    return line + (facts.data_control
                       ? "; nothing can type here: dictations stay on the clipboard and in History"
                       : "; nothing can type or reach the clipboard here: dictations stay in "
                         "History");
}

}  // namespace vocarra
