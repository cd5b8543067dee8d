#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file.h"
#include "core/types.h"

namespace vocarra {

// How a dictation's text is tidied: Best by the local language model, Fast by the quick
// cleanup.
enum class CleanupMode { Fast, Best };

// The stored text of a mode: "fast" or "best".
const char* cleanup_mode_text(CleanupMode mode);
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
    Settings();
    explicit Settings(Json record);

    // The whole record (the nine keys first, then any further stored keys).
    std::shared_ptr<const Json> snapshot() const;
    // Replaces the whole record.
    void replace(Json record);
    // Sets one key, keeping the others (a new record is built and put in place).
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
    // Paste keys set by hand in the file, never written by the program: "paste_keys":
    // {"<window class>": "<chord>"}. Entries whose chord is not a text are left out.
    std::map<std::string, std::string> paste_keys() const;

  private:
    // A short lock around the pointer only: readers copy it and read their snapshot
    // without any lock. (libstdc++ 12's atomic shared_ptr hides its lock from TSan.)
    mutable std::mutex mutex_;
    std::shared_ptr<const Json> record_;
};

// Typed views of any settings JSON, used by Settings and by tools.
std::vector<std::string> vocab_from_json(const Json& value);
std::vector<Replacement> replacements_from_json(const Json& value);
// The stored form of the corrections list: [[heard, typed], ...] in order.
Json replacements_to_json(const std::vector<Replacement>& replacements);

}  // namespace vocarra
