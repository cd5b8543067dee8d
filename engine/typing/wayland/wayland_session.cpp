/*
 * Gathers facts about the session from the environment and the compositor, then lets
 * choose_typing_way pick from them. The facts must be filled in before that choice, which decides
 * the Wayland parts to build. Those parts all get the same link, hence one connection and one
 * thread.
 */
#include <cstdlib>
#include <memory>

#include "engine/typing/session_typing.h"
#include "engine/typing/wayland/wayland_clipboard.h"
#include "engine/typing/wayland/wayland_keys.h"
#include "engine/typing/wayland/wayland_link.h"

namespace vocarra {

namespace {

std::string environment(const char* name) {
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    // Unset and empty come out alike, so DISPLAY="" counts as no X11 display.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

SessionTyping open_session_typing() {
    SessionTyping s;
    s.facts.x11_display = !environment("DISPLAY").empty();
    s.facts.desktop = environment("XDG_CURRENT_DESKTOP");
    std::shared_ptr<WaylandLink> link = WaylandLink::connect();
    if (link) {
        const WaylandGlobals& g = link->globals();
        s.facts.wayland_display = true;
        // A global alone is not enough: data control at version 2 but without a seat still gives
        // false.
        s.facts.data_control = g.seat && g.data_control > 0;
        s.facts.virtual_keyboard = g.seat && g.virtual_keyboard;
    } else if (!environment("WAYLAND_DISPLAY").empty()) {
        s.facts.wayland_display = false;  // named, but no compositor answered
    }
    s.way = choose_typing_way(s.facts);
    if (s.way == TypingWay::Wlroots) {
        s.clipboard = std::make_shared<WaylandClipboard>(link);
        s.keyboard = std::make_shared<WaylandKeys>(link);
        s.owner = std::make_shared<WaylandClipboardOwner>(link);
    } else if (s.way == TypingWay::Nothing && s.facts.data_control) {
        // No keys, but the clipboard: a dictation is left there for a paste by hand.
        s.clipboard = std::make_shared<WaylandClipboard>(link);
        s.owner = std::make_shared<WaylandClipboardOwner>(link);
    }
    return s;
}

}  // namespace vocarra
