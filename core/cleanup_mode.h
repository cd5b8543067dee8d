#pragma once

#include <optional>
#include <string_view>

namespace vocarra {

// How a dictation's text is tidied: Best by the local language model, Fast by the quick
// cleanup.
enum class CleanupMode { Fast, Best };

// The stored text of a mode, in the settings and in the history: "fast" or "best".
const char* cleanup_mode_text(CleanupMode mode);
// A stored text as a mode: "fast" or "best" in any letter case; nullopt for any other text.
std::optional<CleanupMode> cleanup_mode_from_text(std::string_view text);

// The model line while the quick cleanup tidies the text.
inline constexpr std::string_view FAST_MODE_TEXT = "Fastest mode (instant tidy-up)";

}  // namespace vocarra
