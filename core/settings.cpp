#include "core/settings.h"

#include <algorithm>

#include "core/ascii.h"

namespace vocarra {

namespace {

const Json& default_value(const std::string& key) {
    static const Json null_value;
    const Json& d = DEFAULT_SETTINGS();
    auto it = d.find(key);
    return it == d.end() ? null_value : *it;
}

// The stored value of `key` when it has the default's JSON type, else the default.
template <class Check>
const Json& typed_value(const Json& record, const std::string& key, Check ok) {
    auto it = record.find(key);
    if (it != record.end() && ok(*it)) {
        return *it;
    }
    return default_value(key);
}

constexpr CleanupMode DEFAULT_CLEANUP_MODE = CleanupMode::Best;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii::lower(x) == ascii::lower(y);
           });
}

}  // namespace

const char* cleanup_mode_text(CleanupMode mode) {
    return mode == CleanupMode::Fast ? "fast" : "best";
}

CleanupMode cleanup_mode_from_json(const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (CleanupMode mode : {CleanupMode::Fast, CleanupMode::Best}) {
            if (equals_ignoring_ascii_case(text, cleanup_mode_text(mode))) {
                return mode;
            }
        }
    }
    return DEFAULT_CLEANUP_MODE;
}

const Json& DEFAULT_SETTINGS() {
    static const Json d = [] {
        Json j = Json::object();
        j["hotkey"] = "ctrl+alt";
        j["mic"] = nullptr;
        j["cleanup_mode"] = cleanup_mode_text(DEFAULT_CLEANUP_MODE);
        j["whisper_model"] = "base.en";
        j["sounds"] = true;
        j["start_minimized"] = false;
        j["vocab"] = Json::array();
        j["replacements"] = Json::array();
        j["disclaimer_accepted"] = false;
        return j;
    }();
    return d;
}

Settings::Settings() : Settings(DEFAULT_SETTINGS()) {}

Settings::Settings(Json record) {
    if (!record.is_object()) {
        record = DEFAULT_SETTINGS();
    }
    record_ = std::make_shared<const Json>(std::move(record));
}

std::shared_ptr<const Json> Settings::snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void Settings::replace(Json record) {
    if (!record.is_object()) {
        return;
    }
    auto next = std::make_shared<const Json>(std::move(record));
    std::lock_guard lock(mutex_);
    record_ = std::move(next);
}

void Settings::set(const std::string& key, Json value) {
    Json next = *snapshot();
    next[key] = std::move(value);
    replace(std::move(next));
}

std::string Settings::hotkey() const {
    return typed_value(*snapshot(), "hotkey", [](const Json& v) { return v.is_string(); })
        .get<std::string>();
}

std::optional<int> Settings::mic() const {
    auto rec = snapshot();
    auto it = rec->find("mic");
    if (it == rec->end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    const auto v = it->get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

CleanupMode Settings::cleanup_mode() const {
    auto rec = snapshot();
    auto it = rec->find("cleanup_mode");
    return it == rec->end() ? DEFAULT_CLEANUP_MODE : cleanup_mode_from_json(*it);
}

std::string Settings::whisper_model() const {
    return typed_value(*snapshot(), "whisper_model", [](const Json& v) { return v.is_string(); })
        .get<std::string>();
}

bool Settings::sounds() const {
    return typed_value(*snapshot(), "sounds", [](const Json& v) { return v.is_boolean(); })
        .get<bool>();
}

bool Settings::start_minimized() const {
    return typed_value(*snapshot(), "start_minimized", [](const Json& v) { return v.is_boolean(); })
        .get<bool>();
}

bool Settings::disclaimer_accepted() const {
    return typed_value(*snapshot(), "disclaimer_accepted",
                       [](const Json& v) { return v.is_boolean(); })
        .get<bool>();
}

std::vector<std::string> Settings::vocab() const {
    auto rec = snapshot();
    auto it = rec->find("vocab");
    return it == rec->end() ? std::vector<std::string>{} : vocab_from_json(*it);
}

std::vector<Replacement> Settings::replacements() const {
    auto rec = snapshot();
    auto it = rec->find("replacements");
    return it == rec->end() ? std::vector<Replacement>{} : replacements_from_json(*it);
}

std::map<std::string, std::string> Settings::paste_keys() const {
    std::map<std::string, std::string> out;
    auto rec = snapshot();
    auto it = rec->find("paste_keys");
    if (it == rec->end() || !it->is_object()) {
        return out;
    }
    for (const auto& [window_class, chord] : it->items()) {
        if (chord.is_string()) {
            out.emplace(window_class, chord.get<std::string>());
        }
    }
    return out;
}

std::vector<std::string> vocab_from_json(const Json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& item : value) {
        if (item.is_string()) {
            out.push_back(item.get<std::string>());
        }
    }
    return out;
}

std::vector<Replacement> replacements_from_json(const Json& value) {
    std::vector<Replacement> out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& item : value) {
        if (item.is_array() && item.size() >= 2 && item[0].is_string() && item[1].is_string()) {
            out.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
        }
    }
    return out;
}

Json replacements_to_json(const std::vector<Replacement>& replacements) {
    Json list = Json::array();
    for (const Replacement& r : replacements) {
        list.push_back(Json::array({r.heard, r.typed}));
    }
    return list;
}

}  // namespace vocarra
