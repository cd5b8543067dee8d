#include "engine/platform/hotkey_combo.h"

#include <algorithm>

#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"

namespace vocarra {

HotkeyCombo make_hotkey_combo(const std::string& text,
                              const std::function<std::vector<int>(const std::string&)>& codes_of) {
    HotkeyCombo combo;
    const KeyCombo keys = parse_key_combo(text);
    if (keys.empty()) {
        throw KeyboardError("The hotkey '" + text + "' names no key");
    }
    for (const ComboKey& key : keys.keys) {
        std::vector<int> codes = codes_of(key.name);
        if (codes.empty()) {
            throw KeyboardError("Unknown key name '" + key.typed + "' in hotkey '" + text + "'");
        }
        combo.parts.push_back(std::move(codes));
    }
    combo.modifiers = keys.modifiers();
    return combo;
}

bool completes(const HotkeyCombo& combo, int pressed, const std::set<int>& held,
               const std::set<std::string>& held_modifiers) {
    auto has = [](const std::vector<int>& codes, auto pred) {
        return std::any_of(codes.begin(), codes.end(), pred);
    };
    bool is_part = std::any_of(combo.parts.begin(), combo.parts.end(), [&](const auto& codes) {
        return has(codes, [&](int c) { return c == pressed; });
    });
    if (!is_part) {
        return false;
    }
    bool all_held = std::all_of(combo.parts.begin(), combo.parts.end(), [&](const auto& codes) {
        return has(codes, [&](int c) { return held.count(c) > 0; });
    });
    return all_held && held_modifiers == combo.modifiers;
}

}  // namespace vocarra
