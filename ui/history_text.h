#pragma once

#include <QString>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace vocarra {

// A local date and time as the history stores it.
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Reads "YYYY-MM-DDTHH:MM:SS"; nullopt for anything else or an impossible date.
std::optional<LocalTime> parse_entry_time(std::string_view iso);
LocalTime local_now();

// strftime-like formatting in English whatever the system locale. Knows %a %A %b %B %d
// %m %Y %H %I %M %S %p and %%; other characters are copied.
std::string format_time_english(std::string_view format, const LocalTime& t);

// The clean text on one line (line breaks as spaces), cut to 80 characters plus "...".
std::string preview_text(std::string_view clean);

// The list row: "Mar 05 · 09:41 AM", a line break and the preview. An unreadable time
// is shown as stored.
std::string history_row_text(const HistoryEntry& entry);

// "Thursday, Mar 05 2026 · 09:41 AM   ·   4.2s   ·   best mode", with "?" for
// unknown seconds and an empty mode.
std::string history_heading(const HistoryEntry& entry);

// The text a text box gives back for `text` when nobody edits it: no-break spaces come
// back as spaces, line and paragraph separators (U+2028, U+2029) as line breaks.
QString text_as_shown(const std::string& text);

// Writes the exported history: header, 60 "=", an empty line, then each entry (newest
// first) as "[time]", its clean text and an empty line; CR LF throughout. Throws on an
// entry whose time cannot be read, after what came before it was written.
void write_history_export(std::ostream& out, const std::vector<const HistoryEntry*>& newest_first,
                          const LocalTime& saved_at);

}  // namespace vocarra
