#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vocarra {

// How long a synthetic chord waits for the user to let go of the modifier keys (the
// hotkey's ctrl+alt are often still down when a short dictation is pasted; pressing
// ctrl+v then would reach the application as ctrl+alt+v).
inline constexpr std::chrono::milliseconds MODIFIER_RELEASE_WAIT{1000};

// The key names of a hotkey or chord text: lower case, split at "+", each piece trimmed,
// empty pieces dropped, in their order.
std::vector<std::string> split_key_text(std::string_view text);

// The name key events carry for a name a user may type: "win" and "super" become
// "windows", "control" becomes "ctrl", "return" becomes "enter", and so on. Other names
// come back unchanged.
std::string canonical_key_name(std::string_view name);

// Whether a key of this canonical name is a modifier: "ctrl", "alt", "shift" or
// "windows" ("alt gr" is not). The one test of what a modifier is.
bool is_modifier_name(std::string_view canonical_name);

// One key of a hotkey or chord text.
struct ComboKey {
    std::string typed;  // as written, lower case and trimmed ("win")
    std::string name;   // its canonical name ("windows")
    bool modifier = false;
};

// A hotkey or chord text read into its keys: the one reading of such texts, used by the
// engine, the backends and the fake keyboard.
struct KeyCombo {
    std::vector<ComboKey> keys;  // in the order written, modifiers among them

    bool empty() const { return keys.empty(); }
    // Whether every key is a modifier ("ctrl+alt"); also true for a text without keys.
    bool modifiers_only() const;
    // The canonical names of the modifier keys.
    std::set<std::string> modifiers() const;
};

// Reads `text` as split_key_text() splits it, each piece given its canonical name.
// Never throws: a text without key names gives an empty combo.
KeyCombo parse_key_combo(std::string_view text);

// A synthetic chord's keys ("ctrl+v"). Throws KeyboardError for a text without keys.
KeyCombo parse_chord(std::string_view chord);

// The modifier keys a synthetic chord must not be mixed with.
const std::vector<std::string>& held_modifier_names();

// Polls `is_pressed` until none of held_modifier_names() is held, for at most `limit`.
// Returns whether they were all released in time.
bool wait_for_modifiers_released(const std::function<bool(const std::string&)>& is_pressed,
                                 std::chrono::milliseconds limit = MODIFIER_RELEASE_WAIT,
                                 std::chrono::milliseconds poll = std::chrono::milliseconds{10});

}  // namespace vocarra
