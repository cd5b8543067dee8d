/*
 * Turns the X server's keycode-to-keysym table into two lookups: from a key code to the name of
 * its first keysym, and from a name to the codes that carry it on some level. Loading fills both
 * through the same naming function, so a name got from one can be looked up in the other. The
 * lookups only read what was loaded, so a changed keyboard mapping needs a new load.
 */
#include "engine/platform/x11/x11_keymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "core/ascii.h"

namespace vocarra {

namespace {

struct NamedKeysym {
    KeySym sym;
    const char* name;
};

// Searched before the general rules, so an entry here wins: XK_plus becomes "plus", though the
// ASCII rule would give "+".
constexpr NamedKeysym NAMED_KEYSYMS[] = {
    {XK_Control_L, "ctrl"},
    {XK_Control_R, "ctrl"},
    {XK_Alt_L, "alt"},
    {XK_Alt_R, "alt"},
    {XK_Meta_L, "alt"},
    {XK_Meta_R, "alt"},
    {XK_Shift_L, "shift"},
    {XK_Shift_R, "shift"},
    {XK_Super_L, "windows"},
    {XK_Super_R, "windows"},
    {XK_ISO_Level3_Shift, "alt gr"},
    {XK_Mode_switch, "alt gr"},
    {XK_space, "space"},
    {XK_Return, "enter"},
    {XK_KP_Enter, "enter"},
    {XK_Escape, "esc"},
    {XK_BackSpace, "backspace"},
    {XK_Tab, "tab"},
    {XK_ISO_Left_Tab, "tab"},
    {XK_Caps_Lock, "caps lock"},
    {XK_Scroll_Lock, "scroll lock"},
    {XK_Num_Lock, "num lock"},
    {XK_Print, "print screen"},
    {XK_Pause, "pause"},
    {XK_Insert, "insert"},
    {XK_Delete, "delete"},
    {XK_Home, "home"},
    {XK_End, "end"},
    {XK_Prior, "page up"},
    {XK_Next, "page down"},
    {XK_Left, "left"},
    {XK_Right, "right"},
    {XK_Up, "up"},
    {XK_Down, "down"},
    {XK_Menu, "menu"},
    {XK_plus, "plus"},
    {XK_Sys_Req, "sys req"},
};

}  // namespace

std::optional<std::string> x11_key_name(unsigned long keysym) {
    if (keysym == NoSymbol) {
        return std::nullopt;
    }
    for (const NamedKeysym& k : NAMED_KEYSYMS) {
        if (k.sym == keysym) {
            return std::string(k.name);
        }
    }
    if (keysym >= XK_F1 && keysym <= XK_F35) {
        return "f" + std::to_string(keysym - XK_F1 + 1);
    }
    // Lower case gives both cases of a letter one name: 'A' and 'a' are both "a".
    if (keysym > 0x20 && keysym < 0x7f) {  // printable ASCII keysyms are the characters
        return std::string(1, ascii::lower(static_cast<char>(keysym)));
    }
    // Other keysyms take Xlib's own name in the same style, so "KP_Add" becomes "kp add"; one
    // without a name becomes its hex value.
    const char* text = XKeysymToString(keysym);
    if (!text) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", keysym);
        return std::string(buf);
    }
    std::string name(text);
    for (char& c : name) {
        c = c == '_' ? ' ' : ascii::lower(c);
    }
    return name;
}

X11Keymap X11Keymap::load(_XDisplay* display) {
    X11Keymap map;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code),
                                       max_code - min_code + 1, &per_code);
    map.min_code_ = min_code;
    map.first_names_.resize(static_cast<std::size_t>(max_code - min_code + 1));
    // The names are already sized, so each lookup on this map finds nothing.
    if (!syms) {
        return map;
    }
    for (int code = min_code; code <= max_code; ++code) {
        // The table holds per_code keysyms for each code in turn: with min_code 8 and per_code 7,
        // code 10 starts at index 14.
        const KeySym* row = syms + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
        map.first_names_[static_cast<std::size_t>(code - min_code)] =
            per_code > 0 ? x11_key_name(row[0]) : std::nullopt;
        for (int level = 0; level < per_code; ++level) {
            std::optional<std::string> name = x11_key_name(row[level]);
            if (!name) {
                continue;
            }
            std::vector<int>& codes = map.codes_[*name];
            // Levels often share a name, as 'a' and 'A' do, and the code must be listed once.
            if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
                codes.push_back(code);
            }
        }
    }
    XFree(syms);
    return map;
}

std::optional<std::string> X11Keymap::name_of(int code) const {
    int index = code - min_code_;
    if (index < 0 || index >= static_cast<int>(first_names_.size())) {
        return std::nullopt;
    }
    return first_names_[static_cast<std::size_t>(index)];
}

std::vector<int> X11Keymap::codes_of(const std::string& name) const {
    auto it = codes_.find(name);
    return it == codes_.end() ? std::vector<int>{} : it->second;
}

std::optional<int> X11Keymap::send_code(const std::string& name) const {
    std::vector<int> codes = codes_of(name);
    if (codes.empty()) {
        return std::nullopt;
    }
    // A chord presses the bare code, so one with the name on its first level needs no extra
    // modifier. Codes were added in ascending order, so the lowest match wins.
    for (int code : codes) {
        if (name_of(code) == name) {
            return code;
        }
    }
    return codes.front();
}

}  // namespace vocarra
