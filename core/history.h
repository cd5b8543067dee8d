#pragma once

#include <optional>
#include <string>

#include "core/json_file.h"
#include "core/types.h"

namespace vocarra {

// The stored form of an entry: "time", "raw", "clean", then "seconds" and "mode"
// when known.
Json history_entry_to_json(const HistoryEntry& e);

// Reads one stored entry; nullopt when "time", "raw" or "clean" is missing or not a
// text. "seconds" and "mode" of another type read as unknown, as does a "mode" text
// other than "fast" or "best" (in any letter case).
std::optional<HistoryEntry> history_entry_from_json(const Json& j);

// Replaces the clean text of a stored record, keeping the rest of it as stored.
void set_stored_clean(Json& record, const std::string& clean);

// Seconds rounded to one decimal, the way every time of a dictation is shown and stored.
double round_to_tenth(double seconds);

}  // namespace vocarra
