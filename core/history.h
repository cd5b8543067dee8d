#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_file.h"
#include "core/types.h"

namespace vocarra {

// The stored form of an entry: "time", "raw", "clean", then "seconds" and "mode"
// when known, and "quick_cleanup" ("last part" or "all") when part of a best-mode
// dictation got the quick cleanup.
Json history_entry_to_json(const HistoryEntry& e);

// Reads one stored entry; nullopt when "time", "raw" or "clean" is missing or not a
// text. "seconds", "mode" and "quick_cleanup" of another type read as unknown, as do a
// "mode" text other than "fast" or "best" (in any letter case) and a "quick_cleanup" text
// other than "last part" or "all".
std::optional<HistoryEntry> history_entry_from_json(const Json& j);

// Replaces the clean text of a stored record, keeping the rest of it as stored.
void set_stored_clean(Json& record, const std::string& clean);

// The stored form of a QuickCleanup, and back (nothing for any other value).
const char* quick_cleanup_text(QuickCleanup q);
std::optional<QuickCleanup> quick_cleanup_from_text(std::string_view text);
// What the user is told of it, as a sentence of its own: "Quick cleanup for the last
// part - the computer was busy".
std::string quick_cleanup_note(QuickCleanup q);

// Seconds rounded to one decimal, the way every time of a dictation is shown and stored.
double round_to_tenth(double seconds);

}  // namespace vocarra
