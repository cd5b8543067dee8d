#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vocarra {

// An ordinary hotkey resolved to one backend's key codes.
struct HotkeyCombo {
    // One entry per key name of the hotkey: the codes of the keys that carry that name
    // (both ctrl keys for "ctrl").
    std::vector<std::vector<int>> parts;
    // The modifier names among the key names ("ctrl", "alt", "shift", "windows").
    std::set<std::string> modifiers;
};

// Resolves the key names of `text` with `codes_of` (the codes carrying a canonical name;
// empty when no key has it). Throws KeyboardError naming an unknown key, or for a text
// without any key name.
HotkeyCombo make_hotkey_combo(const std::string& text,
                              const std::function<std::vector<int>(const std::string&)>& codes_of);

// Whether the key-down of `pressed` completes `combo`: `pressed` is one of its keys, every
// key name of the combo has a key in `held` (which already holds `pressed`), and the
// modifiers held are exactly the combo's, so "f8" does not fire for ctrl+f8.
bool completes(const HotkeyCombo& combo, int pressed, const std::set<int>& held,
               const std::set<std::string>& held_modifiers);

}  // namespace vocarra
