#include "engine/typing/paste_keys.h"

#include <set>
#include <string_view>

#include "core/ascii.h"
#include "core/window_classes.h"
#include "engine/platform/key_names.h"

namespace vocarra {

namespace {

constexpr std::string_view DEFAULT_CHORD = "ctrl+v";

struct Entry {
    std::string_view window_class;  // lower case
    std::string_view chord;
};

// The windows that do not paste on ctrl+v, and the consoles of Windows that do (listed so
// that nobody adds them with another chord by mistake).
constexpr Entry TABLE[] = {
    // xterm's shift+insert reads the selection named by its selectToClipboard resource
    // (PRIMARY unless that is set), urxvt's reads PRIMARY: the text is offered on both.
    {"xterm", "shift+insert"},
    {"uxterm", "shift+insert"},
    {"urxvt", "shift+insert"},
    {"gnome-terminal", "ctrl+shift+v"},
    {"gnome-terminal-server", "ctrl+shift+v"},
    {"konsole", "ctrl+shift+v"},
    {"xfce4-terminal", "ctrl+shift+v"},
    {"lxterminal", "ctrl+shift+v"},
    {"sakura", "ctrl+shift+v"},
    {"kitty", "ctrl+shift+v"},
    {"alacritty", "ctrl+shift+v"},
    {"org.wezfurlong.wezterm", "ctrl+shift+v"},
    {"wezterm", "ctrl+shift+v"},
    {"terminator", "ctrl+shift+v"},
    {"tilix", "ctrl+shift+v"},
    {"com.gexperts.tilix", "ctrl+shift+v"},
    {"qterminal", "ctrl+shift+v"},
    {"cascadia_hosting_window_class", "ctrl+v"},  // Windows Terminal
    {"consolewindowclass", "ctrl+v"},             // the classic Windows console
};

}  // namespace

std::string paste_chord_for(const std::vector<std::string>& window_classes,
                            const PasteKeyOverrides& overrides) {
    if (auto chord = window_class_value(window_classes, overrides,
                                        [](const std::string& c) { return !c.empty(); })) {
        return *chord;
    }
    for (const std::string& given : window_classes) {
        const std::string wanted = ascii::lower(given);
        for (const Entry& e : TABLE) {
            if (e.window_class == wanted) {
                return std::string(e.chord);
            }
        }
    }
    return std::string(DEFAULT_CHORD);
}

bool chord_may_paste_primary(const std::string& chord) {
    std::set<std::string> names;
    for (const ComboKey& key : parse_key_combo(chord).keys) {
        names.insert(key.name);
    }
    return names == std::set<std::string>{"shift", "insert"};
}

}  // namespace vocarra
