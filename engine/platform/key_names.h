#pragma once

#include <chrono>
#include <functional>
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

// "ctrl", "alt", "shift" or "windows" (canonical names).
bool is_modifier_name(std::string_view canonical_name);

// The modifier keys a synthetic chord must not be mixed with.
const std::vector<std::string>& held_modifier_names();

// Polls `is_pressed` until none of held_modifier_names() is held, for at most `limit`.
// Returns whether they were all released in time.
bool wait_for_modifiers_released(const std::function<bool(const std::string&)>& is_pressed,
                                 std::chrono::milliseconds limit = MODIFIER_RELEASE_WAIT,
                                 std::chrono::milliseconds poll = std::chrono::milliseconds{10});

}  // namespace vocarra
