#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup_mode.h"
#include "core/json_file.h"
#include "core/language.h"
#include "core/types.h"

namespace vocarra {

// The hotkey of a settings record that names none, and of an empty hotkey field.
inline constexpr std::string_view DEFAULT_HOTKEY = "ctrl+alt";

// A stored cleanup_mode value as a mode: "fast" or "best" in any letter case; any other
// value (another text, another JSON type) is the default mode, Best.
CleanupMode cleanup_mode_from_json(const Json& value);

// The nine keys in their file order, with their defaults.
const Json& DEFAULT_SETTINGS();

// The one settings record of a run, shared by the window and the engine.
//
// Writers (the GUI thread) replace the whole record; readers on any thread get a
// consistent snapshot without locking. A stored value of the wrong JSON type reads
// as that key's default but is kept as stored until a writer replaces it.
class Settings {
  public:
    // Typed writes into a copy of the record, each value in the form the file stores it;
    // the keys not written, and any further stored keys, stay as they are.
    class Edit {
      public:
        // An empty text stores DEFAULT_HOTKEY.
        Edit& hotkey(std::string_view text);
        // nullopt: the system's default input device.
        Edit& mic(std::optional<int> device);
        Edit& cleanup_mode(CleanupMode mode);
        Edit& whisper_model(std::string_view name);
        Edit& sounds(bool on);
        Edit& start_minimized(bool on);
        Edit& vocab(const std::vector<std::string>& words);
        Edit& replacements(const std::vector<Replacement>& pairs);
        Edit& disclaimer_accepted(bool accepted);
        // Stored after the other keys, and only once it is off or was stored before.
        Edit& duck_audio(bool on);
        // Stored after the other keys, and only once it is on or was stored before: a file
        // that never had it keeps its bytes while the switch stays off.
        Edit& enter_after_paste(bool on);
        // The languages the user speaks, stored as their codes after the other keys, and
        // only once they are other than English alone or were stored before. An empty
        // list stores English alone.
        Edit& languages(const std::vector<Language>& spoken);

      private:
        friend class Settings;
        explicit Edit(Json record) : record_(std::move(record)) {}
        Json record_;
    };

    Settings();
    explicit Settings(Json record);

    // The whole record (the nine keys first, then any further stored keys).
    std::shared_ptr<const Json> snapshot() const;
    // Replaces the whole record.
    void replace(Json record);
    // Writes the values `change` sets as one new record: a reader sees all of them or
    // none. `change` is called once, on the writer's thread.
    template <class Change>
    void edit(Change&& change) {
        Edit e(*snapshot());
        change(e);
        replace(std::move(e.record_));
    }
    // Sets one key to a stored value as it stands, of any JSON type, keeping the others:
    // what a hand-edited file holds (tests and tools; the window writes through edit).
    void set(const std::string& key, Json value);

    std::string hotkey() const;
    std::optional<int> mic() const;
    CleanupMode cleanup_mode() const;
    std::string whisper_model() const;
    bool sounds() const;
    bool start_minimized() const;
    std::vector<std::string> vocab() const;
    // Malformed entries (not a list of two strings at the front) are left out.
    std::vector<Replacement> replacements() const;
    bool disclaimer_accepted() const;
    // Whether other programs' playback is turned down while recording; on unless stored
    // as false.
    bool duck_audio() const;
    // Paste keys set by hand in the file, never written by the program: "paste_keys":
    // {"<window class>": "<chord>"}. Entries whose chord is not a text are left out.
    std::map<std::string, std::string> paste_keys() const;
    // Whether Enter goes to the window after a paste it was seen to read; off when absent.
    bool enter_after_paste() const;
    // The same per window, set by hand: "enter_after_paste_for": {"<window class>": true}.
    // Entries that are not true or false are left out.
    std::map<std::string, bool> enter_after_paste_for() const;
    // The languages the user speaks, in the stored order without repeats: English alone
    // when absent. A stored value that is not a list of known codes (another type, an
    // empty list, a code whisper does not know) is logged once per record; its known
    // codes stay, and English alone stands in when none is left.
    std::vector<Language> languages() const;

  private:
    // A short lock around the pointer only: readers copy it and read their snapshot
    // without any lock. (libstdc++ 12's atomic shared_ptr hides its lock from TSan.)
    mutable std::mutex mutex_;
    std::shared_ptr<const Json> record_;
    // The record whose stored languages were last logged as bad (under mutex_).
    mutable const Json* languages_logged_ = nullptr;
};

// The languages of a stored `languages` value, and what was wrong with it (empty: nothing).
struct StoredLanguages {
    std::vector<Language> languages;
    std::string problem;
};
StoredLanguages languages_from_json(const Json* value);

// Typed views of any settings JSON, used by Settings and by tools.
std::vector<std::string> vocab_from_json(const Json& value);
std::vector<Replacement> replacements_from_json(const Json& value);
// The stored form of the corrections list: [[heard, typed], ...] in order.
Json replacements_to_json(const std::vector<Replacement>& replacements);

}  // namespace vocarra
