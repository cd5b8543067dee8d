#include "core/history.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vocarra {

Json history_entry_to_json(const HistoryEntry& e) {
    Json j = Json::object();
    j["time"] = e.time;
    j["raw"] = e.raw;
    j["clean"] = e.clean;
    if (e.seconds) {
        j["seconds"] = *e.seconds;
    }
    if (e.mode) {
        j["mode"] = cleanup_mode_text(*e.mode);
    }
    if (e.quick_cleanup) {
        j["quick_cleanup"] = quick_cleanup_text(*e.quick_cleanup);
    }
    if (e.language) {
        j["language"] = e.language->code;
    }
    return j;
}

std::optional<HistoryEntry> history_entry_from_json(const Json& j) {
    if (!j.is_object()) {
        return std::nullopt;
    }
    auto text = [&](const char* key) -> const Json* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    const Json* time = text("time");
    const Json* raw = text("raw");
    const Json* clean = text("clean");
    if (!time || !raw || !clean) {
        return std::nullopt;
    }
    HistoryEntry e{time->get<std::string>(),
                   raw->get<std::string>(),
                   clean->get<std::string>(),
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt};
    if (auto it = j.find("seconds"); it != j.end() && it->is_number()) {
        e.seconds = it->get<double>();
    }
    if (const Json* mode = text("mode")) {
        e.mode = cleanup_mode_from_text(mode->get_ref<const std::string&>());
    }
    if (const Json* quick = text("quick_cleanup")) {
        e.quick_cleanup = quick_cleanup_from_text(quick->get<std::string>());
    }
    if (const Json* language = text("language");
        language && !language->get_ref<const std::string&>().empty()) {
        e.language = Language{language->get<std::string>()};
    }
    return e;
}

const char* quick_cleanup_text(QuickCleanup q) {
    return q == QuickCleanup::All ? "all" : "last part";
}

std::optional<QuickCleanup> quick_cleanup_from_text(std::string_view text) {
    if (text == "all") {
        return QuickCleanup::All;
    }
    if (text == "last part") {
        return QuickCleanup::LastPart;
    }
    return std::nullopt;
}

std::string quick_cleanup_note(QuickCleanup q) {
    return std::string("Quick cleanup for ") +
           (q == QuickCleanup::All ? "all of it" : "the last part") + " - the computer was busy";
}

void set_stored_clean(Json& record, const std::string& clean) {
    record["clean"] = clean;
}

double round_to_tenth(double seconds) {
    // Correct rounding of the decimal value: format with one decimal, read it back.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", seconds);
    return std::strtod(buf, nullptr);
}

}  // namespace vocarra
