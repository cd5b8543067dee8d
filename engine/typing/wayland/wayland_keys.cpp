#include "engine/typing/wayland/wayland_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/platform/key_names.h"
#include "engine/typing/wayland/wayland_link.h"

namespace vocarra {

namespace {

// The keysym a canonical key name stands for where XKB names it otherwise.
struct KeysymName {
    std::string_view name;
    xkb_keysym_t keysym;
    const char* modifier;  // the XKB modifier it sets, or null
};

constexpr KeysymName KEYSYMS[] = {
    {"ctrl", XKB_KEY_Control_L, XKB_MOD_NAME_CTRL},
    {"shift", XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT},
    {"alt", XKB_KEY_Alt_L, XKB_MOD_NAME_ALT},
    {"windows", XKB_KEY_Super_L, XKB_MOD_NAME_LOGO},
    {"enter", XKB_KEY_Return, nullptr},
    {"esc", XKB_KEY_Escape, nullptr},
    {"space", XKB_KEY_space, nullptr},
    {"insert", XKB_KEY_Insert, nullptr},
};

struct Unref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

}  // namespace

XkbKey find_xkb_key(const std::string& keymap, const std::string& name) {
    std::unique_ptr<xkb_context, Unref> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    std::unique_ptr<xkb_keymap, Unref> map(
        context ? xkb_keymap_new_from_string(context.get(), keymap.c_str(),
                                             XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr);
    if (!map) {
        throw KeyboardError("The virtual keyboard has no keyboard map");
    }
    xkb_keysym_t wanted = XKB_KEY_NoSymbol;
    const char* modifier = nullptr;
    for (const KeysymName& k : KEYSYMS) {
        if (k.name == name) {
            wanted = k.keysym;
            modifier = k.modifier;
        }
    }
    if (wanted == XKB_KEY_NoSymbol) {
        wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    }
    if (wanted == XKB_KEY_NoSymbol) {
        throw KeyboardError("No key for '" + name + "' on this keyboard");
    }
    std::optional<xkb_keycode_t> found;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(map.get());
         code <= xkb_keymap_max_keycode(map.get()) && !found; ++code) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(map.get(), code, 0, 0, &syms);
        for (int i = 0; i < n; ++i) {
            if (xkb_keysym_to_lower(syms[i]) == xkb_keysym_to_lower(wanted)) {
                found = code;
            }
        }
    }
    if (!found || *found < 8) {
        throw KeyboardError("No key for '" + name + "' on this keyboard");
    }
    XkbKey key;
    key.code = *found - 8;  // XKB key codes are the kernel's plus 8
    if (modifier) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(map.get(), modifier);
        if (index != XKB_MOD_INVALID) {
            key.mask = 1u << index;
        }
    }
    return key;
}

WaylandKeys::WaylandKeys(std::shared_ptr<WaylandLink> link) : link_(std::move(link)) {}

KeyboardHook::Handle WaylandKeys::hook(std::function<void(const KeyEvent&)>) {
    throw KeyboardError(NO_WAYLAND_HOTKEY);
}

void WaylandKeys::unhook(Handle) {
    throw KeyboardError("No such keyboard hook");
}

KeyboardHook::Handle WaylandKeys::add_hotkey(const std::string&, std::function<void()>) {
    throw KeyboardError(NO_WAYLAND_HOTKEY);
}

void WaylandKeys::remove_hotkey(Handle) {
    throw KeyboardError("No such hotkey");
}

bool WaylandKeys::is_pressed(const std::string&) {
    return false;  // Wayland tells no program which keys are held
}

void WaylandKeys::send(const std::string& chord) {
    const KeyCombo combo = parse_chord(chord);
    std::vector<std::uint32_t> modifiers;
    std::uint32_t mask = 0;
    std::optional<std::uint32_t> key;
    for (const ComboKey& k : combo.keys) {
        const XkbKey found = find_xkb_key(link_->keymap_text(), k.name);
        if (k.modifier) {
            modifiers.push_back(found.code);
            mask |= found.mask;
        } else if (!key) {
            key = found.code;
        } else {
            throw KeyboardError("The key combination '" + chord + "' has more than one key");
        }
    }
    if (!key) {
        throw KeyboardError("The key combination '" + chord + "' has no key to press");
    }
    try {
        link_->press(modifiers, mask, *key);
    } catch (const std::exception& e) {
        throw KeyboardError(std::string("The compositor did not take the keys: ") + e.what());
    }
}

std::vector<std::string> WaylandKeys::focused_window_classes() {
    try {
        return link_->focused_app_ids();
    } catch (...) {
        return {};
    }
}

}  // namespace vocarra
