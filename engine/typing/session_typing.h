#pragma once

#include <memory>
#include <string>

#include "engine/platform/keyboard_hook.h"
#include "engine/typist.h"

namespace vocarra {

// How dictations are typed in the desktop session the program runs in.
enum class TypingWay {
    X11,      // XTest keys and an X11 clipboard owner: an X11 session, or XWayland's windows
    Wlroots,  // the data-control clipboard and the virtual keyboard (sway, Hyprland, river)
    Windows,  // SendInput and delayed rendering
    Nothing,  // no way here: a dictation stays on the clipboard and in History
};

// What the session shows of itself at the start.
struct SessionFacts {
    bool windows = false;
    bool x11_display = false;       // DISPLAY is set
    bool wayland_display = false;   // a compositor answered on WAYLAND_DISPLAY
    std::string desktop;            // XDG_CURRENT_DESKTOP ("sway", "GNOME", "KDE", ...)
    bool data_control = false;      // the compositor offers the data-control clipboard
    bool virtual_keyboard = false;  // and the virtual keyboard
};

// A Wayland compositor that offers both typing protocols types natively; otherwise X11
// where there is an X server (on a Wayland desktop, XWayland: only its windows), else
// nothing.
TypingWay choose_typing_way(const SessionFacts& facts);
// The log's line on the session: which display server and desktop, and how dictations
// are typed and started there.
std::string describe_session(const SessionFacts& facts, TypingWay way);

// The session's facts, the way chosen, and that way's parts where the platform has a
// backend of its own for it (the wlroots desktops). Where the parts are empty the
// program wires its usual ones (X11, Windows). Where nothing can type, the clipboard and
// its owner are there when the compositor offers data-control without the virtual keyboard,
// else empty: there is no clipboard to leave a dictation on.
struct SessionTyping {
    SessionFacts facts;
    TypingWay way = TypingWay::Nothing;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<KeyboardHook> keyboard;
    std::shared_ptr<ClipboardOwner> owner;
};

// Looks at the session (the environment, and the globals of a Wayland compositor).
SessionTyping open_session_typing();

}  // namespace vocarra
