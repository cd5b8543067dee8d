#include "core/settings.h"

#include <algorithm>
#include <cstdint>

#include "core/log.h"
#include "core/model_files.h"
#include "core/speech_languages.h"

namespace vocarra {

namespace {

// The keys of the settings file, each written here once.
namespace key {
constexpr const char* HOTKEY = "hotkey";
constexpr const char* MIC = "mic";
constexpr const char* CLEANUP_MODE = "cleanup_mode";
constexpr const char* WHISPER_MODEL = "whisper_model";
constexpr const char* SOUNDS = "sounds";
constexpr const char* START_MINIMIZED = "start_minimized";
constexpr const char* VOCAB = "vocab";
constexpr const char* REPLACEMENTS = "replacements";
constexpr const char* DISCLAIMER_ACCEPTED = "disclaimer_accepted";
constexpr const char* PASTE_KEYS = "paste_keys";
constexpr const char* DUCK_AUDIO = "duck_audio";
// Written after the nine keys, and only once it differs from its default.
constexpr const char* ENTER_AFTER_PASTE = "enter_after_paste";
constexpr const char* ENTER_AFTER_PASTE_FOR = "enter_after_paste_for";
// Written after the others, and only once it is other than English alone.
constexpr const char* LANGUAGES = "languages";
}  // namespace key

constexpr CleanupMode DEFAULT_CLEANUP_MODE = CleanupMode::Best;

const Json& default_value(const char* name) {
    static const Json null_value;
    const Json& d = DEFAULT_SETTINGS();
    auto it = d.find(name);
    return it == d.end() ? null_value : *it;
}

// The stored value of `name` when it has the default's JSON type, else the default.
template <class Check>
const Json& typed_value(const Json& record, const char* name, Check ok) {
    auto it = record.find(name);
    if (it != record.end() && ok(*it)) {
        return *it;
    }
    return default_value(name);
}

std::string text_value(const Json& record, const char* name) {
    return typed_value(record, name, [](const Json& v) { return v.is_string(); })
        .get<std::string>();
}

bool flag_value(const Json& record, const char* name) {
    return typed_value(record, name, [](const Json& v) { return v.is_boolean(); }).get<bool>();
}

}  // namespace

CleanupMode cleanup_mode_from_json(const Json& value) {
    if (value.is_string()) {
        if (auto mode = cleanup_mode_from_text(value.get_ref<const std::string&>())) {
            return *mode;
        }
    }
    return DEFAULT_CLEANUP_MODE;
}

const Json& DEFAULT_SETTINGS() {
    static const Json d = [] {
        Json j = Json::object();
        j[key::HOTKEY] = std::string(DEFAULT_HOTKEY);
        j[key::MIC] = nullptr;
        j[key::CLEANUP_MODE] = cleanup_mode_text(DEFAULT_CLEANUP_MODE);
        j[key::WHISPER_MODEL] = std::string(DEFAULT_SPEECH_MODEL);
        j[key::SOUNDS] = true;
        j[key::START_MINIMIZED] = false;
        j[key::VOCAB] = Json::array();
        j[key::REPLACEMENTS] = Json::array();
        j[key::DISCLAIMER_ACCEPTED] = false;
        return j;
    }();
    return d;
}

Settings::Edit& Settings::Edit::hotkey(std::string_view text) {
    record_[key::HOTKEY] = std::string(text.empty() ? DEFAULT_HOTKEY : text);
    return *this;
}

Settings::Edit& Settings::Edit::mic(std::optional<int> device) {
    record_[key::MIC] = device ? Json(*device) : Json(nullptr);
    return *this;
}

Settings::Edit& Settings::Edit::cleanup_mode(CleanupMode mode) {
    record_[key::CLEANUP_MODE] = cleanup_mode_text(mode);
    return *this;
}

Settings::Edit& Settings::Edit::whisper_model(std::string_view name) {
    record_[key::WHISPER_MODEL] = std::string(name);
    return *this;
}

Settings::Edit& Settings::Edit::sounds(bool on) {
    record_[key::SOUNDS] = on;
    return *this;
}

Settings::Edit& Settings::Edit::start_minimized(bool on) {
    record_[key::START_MINIMIZED] = on;
    return *this;
}

Settings::Edit& Settings::Edit::vocab(const std::vector<std::string>& words) {
    record_[key::VOCAB] = words;
    return *this;
}

Settings::Edit& Settings::Edit::replacements(const std::vector<Replacement>& pairs) {
    record_[key::REPLACEMENTS] = replacements_to_json(pairs);
    return *this;
}

Settings::Edit& Settings::Edit::disclaimer_accepted(bool accepted) {
    record_[key::DISCLAIMER_ACCEPTED] = accepted;
    return *this;
}

Settings::Edit& Settings::Edit::duck_audio(bool on) {
    // A file that never had it stays as it was while the switch keeps its default (on).
    if (!on || record_.contains(key::DUCK_AUDIO)) {
        record_[key::DUCK_AUDIO] = on;
    }
    return *this;
}

Settings::Edit& Settings::Edit::enter_after_paste(bool on) {
    // A file that never had it stays as it was while the switch keeps its default (off).
    if (on || record_.contains(key::ENTER_AFTER_PASTE)) {
        record_[key::ENTER_AFTER_PASTE] = on;
    }
    return *this;
}

Settings::Edit& Settings::Edit::languages(const std::vector<Language>& spoken) {
    const bool english_alone = spoken.empty() || spoken == std::vector<Language>{ENGLISH};
    // A file that never had it stays as it was while the choice keeps its default.
    if (!english_alone || record_.contains(key::LANGUAGES)) {
        Json codes = Json::array();
        for (const Language& l : spoken) {
            codes.push_back(l.code);
        }
        if (codes.empty()) {
            codes.push_back(ENGLISH.code);
        }
        record_[key::LANGUAGES] = std::move(codes);
    }
    return *this;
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

void Settings::set(const std::string& name, Json value) {
    Json next = *snapshot();
    next[name] = std::move(value);
    replace(std::move(next));
}

std::string Settings::hotkey() const {
    return text_value(*snapshot(), key::HOTKEY);
}

std::optional<int> Settings::mic() const {
    auto rec = snapshot();
    auto it = rec->find(key::MIC);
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
    auto it = rec->find(key::CLEANUP_MODE);
    return it == rec->end() ? DEFAULT_CLEANUP_MODE : cleanup_mode_from_json(*it);
}

std::string Settings::whisper_model() const {
    return text_value(*snapshot(), key::WHISPER_MODEL);
}

bool Settings::sounds() const {
    return flag_value(*snapshot(), key::SOUNDS);
}

bool Settings::start_minimized() const {
    return flag_value(*snapshot(), key::START_MINIMIZED);
}

bool Settings::disclaimer_accepted() const {
    return flag_value(*snapshot(), key::DISCLAIMER_ACCEPTED);
}

bool Settings::duck_audio() const {
    auto rec = snapshot();
    auto it = rec->find(key::DUCK_AUDIO);
    return it == rec->end() || !it->is_boolean() || it->get<bool>();
}

bool Settings::enter_after_paste() const {
    auto rec = snapshot();
    auto it = rec->find(key::ENTER_AFTER_PASTE);
    return it != rec->end() && it->is_boolean() && it->get<bool>();
}

std::map<std::string, bool> Settings::enter_after_paste_for() const {
    std::map<std::string, bool> out;
    auto rec = snapshot();
    auto it = rec->find(key::ENTER_AFTER_PASTE_FOR);
    if (it == rec->end() || !it->is_object()) {
        return out;
    }
    for (const auto& [window_class, on] : it->items()) {
        if (on.is_boolean()) {
            out.emplace(window_class, on.get<bool>());
        }
    }
    return out;
}

std::vector<Language> Settings::languages() const {
    auto rec = snapshot();
    auto it = rec->find(key::LANGUAGES);
    StoredLanguages stored = languages_from_json(it == rec->end() ? nullptr : &*it);
    if (!stored.problem.empty()) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = languages_logged_ != rec.get();
            languages_logged_ = rec.get();
        }
        if (first) {
            log("Settings: languages", stored.problem);
        }
    }
    return std::move(stored.languages);
}

std::vector<std::string> Settings::vocab() const {
    auto rec = snapshot();
    auto it = rec->find(key::VOCAB);
    return it == rec->end() ? std::vector<std::string>{} : vocab_from_json(*it);
}

std::vector<Replacement> Settings::replacements() const {
    auto rec = snapshot();
    auto it = rec->find(key::REPLACEMENTS);
    return it == rec->end() ? std::vector<Replacement>{} : replacements_from_json(*it);
}

std::map<std::string, std::string> Settings::paste_keys() const {
    std::map<std::string, std::string> out;
    auto rec = snapshot();
    auto it = rec->find(key::PASTE_KEYS);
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

StoredLanguages languages_from_json(const Json* value) {
    StoredLanguages out;
    if (value && !value->is_array()) {
        out.problem = "is not a list of language codes";
    } else if (value && value->empty()) {
        out.problem = "is an empty list";
    } else if (value) {
        std::string unknown;
        for (const Json& item : *value) {
            const std::optional<SpeechLanguage> known =
                item.is_string() ? speech_language(item.get_ref<const std::string&>())
                                 : std::nullopt;
            if (!known) {
                // A hand edit's value, cut short in the log.
                constexpr std::size_t SHOWN = 40;
                const std::string shown = item.dump(-1, ' ', true);  // ASCII: cut anywhere
                unknown += (unknown.empty() ? "" : ", ") + shown.substr(0, SHOWN) +
                           (shown.size() > SHOWN ? "..." : "");
                continue;
            }
            Language l{std::string(known->code)};
            if (std::find(out.languages.begin(), out.languages.end(), l) == out.languages.end()) {
                out.languages.push_back(std::move(l));
            }
        }
        if (!unknown.empty()) {
            out.problem = "has codes the speech models do not know: " + unknown;
        }
    }
    if (out.languages.empty()) {
        out.languages.push_back(ENGLISH);
        if (!out.problem.empty()) {
            out.problem += " - English used";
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
