#include "engine/platform/key_names.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "core/ascii.h"
#include "engine/platform/keyboard_hook.h"

namespace vocarra {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> ALIASES{{
    {"win", "windows"},        {"super", "windows"},        {"cmd", "windows"},
    {"control", "ctrl"},       {"left ctrl", "ctrl"},       {"right ctrl", "ctrl"},
    {"left alt", "alt"},       {"right alt", "alt"},        {"left shift", "shift"},
    {"right shift", "shift"},  {"left windows", "windows"}, {"right windows", "windows"},
    {"altgr", "alt gr"},       {"return", "enter"},         {"escape", "esc"},
    {"del", "delete"},         {"ins", "insert"},           {"pgup", "page up"},
    {"pgdn", "page down"},     {"spacebar", "space"},       {"scrolllock", "scroll lock"},
    {"capslock", "caps lock"},
}};

}  // namespace

std::vector<std::string> split_key_text(std::string_view text) {
    std::vector<std::string> parts;
    std::string normal = ascii::lower(text);
    std::string_view rest(normal);
    while (true) {
        std::size_t plus = rest.find('+');
        std::string_view piece = ascii::trim(rest.substr(0, plus), ascii::is_c_space);
        if (!piece.empty()) {
            parts.emplace_back(piece);
        }
        if (plus == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(plus + 1);
    }
    return parts;
}

std::string canonical_key_name(std::string_view name) {
    std::string key = ascii::lower(ascii::trim(name, ascii::is_c_space));
    for (const auto& [alias, canonical] : ALIASES) {
        if (key == alias) {
            return std::string(canonical);
        }
    }
    return key;
}

bool is_modifier_name(std::string_view canonical_name) {
    return canonical_name == "ctrl" || canonical_name == "alt" || canonical_name == "shift" ||
           canonical_name == "windows";
}

bool KeyCombo::modifiers_only() const {
    return std::all_of(keys.begin(), keys.end(), [](const ComboKey& k) { return k.modifier; });
}

std::set<std::string> KeyCombo::modifiers() const {
    std::set<std::string> names;
    for (const ComboKey& k : keys) {
        if (k.modifier) {
            names.insert(k.name);
        }
    }
    return names;
}

KeyCombo parse_key_combo(std::string_view text) {
    KeyCombo combo;
    for (std::string& typed : split_key_text(text)) {
        std::string name = canonical_key_name(typed);
        const bool modifier = is_modifier_name(name);
        combo.keys.push_back(ComboKey{std::move(typed), std::move(name), modifier});
    }
    return combo;
}

KeyCombo parse_chord(std::string_view chord) {
    KeyCombo combo = parse_key_combo(chord);
    if (combo.empty()) {
        throw KeyboardError("The key combination '" + std::string(chord) + "' names no key");
    }
    return combo;
}

const std::vector<std::string>& held_modifier_names() {
    static const std::vector<std::string> names{"ctrl", "alt", "shift", "windows", "alt gr"};
    return names;
}

bool wait_for_modifiers_released(const std::function<bool(const std::string&)>& is_pressed,
                                 std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto& names = held_modifier_names();
        bool held = std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return is_pressed(n); });
        if (!held) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace vocarra
