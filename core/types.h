#pragma once

#include <optional>
#include <string>

#include "core/cleanup_mode.h"
#include "core/language.h"

namespace vocarra {

// One correction: the phrase as the recogniser writes it, and the text to type instead.
struct Replacement {
    std::string heard;
    std::string typed;
    bool operator==(const Replacement&) const = default;
};

// How much of a best-mode dictation got the quick cleanup because the computer was too
// busy for the cleanup model to finish in time.
enum class QuickCleanup { LastPart, All };

// One finished dictation.
struct HistoryEntry {
    std::string time;  // local "YYYY-MM-DDTHH:MM:SS"
    std::string raw;
    std::string clean;
    std::optional<double> seconds;
    std::optional<CleanupMode> mode;  // unknown in entries stored without one
    std::optional<QuickCleanup> quick_cleanup =
        std::nullopt;  // none: the mode's own cleanup throughout
    // The language it was heard in; none in entries stored before the language was kept
    // (they were all English).
    std::optional<Language> language = std::nullopt;
    bool operator==(const HistoryEntry&) const = default;
};

}  // namespace vocarra
