#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "core/types.h"

namespace vocarra {

// One entry of the history: the stored record, kept whole (also when it lacks fields or
// holds more than an entry has) so that the file keeps what it held, the entry read
// from it once, and a number that names it for as long as the program runs.
struct HistoryItem {
    std::uint64_t id = 0;
    Json record;
    // nullopt when the record lacks one of the texts: kept in the file, nothing to show.
    std::optional<HistoryEntry> entry;
};

// The history while the program runs, oldest first. A stored list longer than
// MAX_HISTORY is kept whole until the next dictation is added, which drops every entry
// beyond the newest MAX_HISTORY.
class HistoryList {
  public:
    HistoryList() = default;
    // The records of the history file, each as it is stored.
    explicit HistoryList(const Json& stored);

    // Appends a finished dictation, then drops the oldest entries beyond MAX_HISTORY.
    void add(const HistoryEntry& entry);
    // The entry named `id`; nullptr when it is no longer in the list.
    const HistoryItem* find(std::uint64_t id) const;
    // Replaces the clean text of the entry named `id`, in the entry and in its record;
    // false when it is not in the list or has nothing to show.
    bool set_clean(std::uint64_t id, const std::string& clean);
    // Removes the entry named `id`; false when it is not in the list.
    bool remove(std::uint64_t id);
    void clear();
    // The records in the history file's form: a list, oldest first.
    Json to_json() const;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const HistoryItem& operator[](std::size_t i) const { return items_[i]; }
    const HistoryItem& front() const { return items_.front(); }
    const HistoryItem& back() const { return items_.back(); }
    std::vector<HistoryItem>::const_iterator begin() const { return items_.begin(); }
    std::vector<HistoryItem>::const_iterator end() const { return items_.end(); }
    std::vector<HistoryItem>::const_reverse_iterator rbegin() const { return items_.rbegin(); }
    std::vector<HistoryItem>::const_reverse_iterator rend() const { return items_.rend(); }

  private:
    void _append(Json record);

    std::vector<HistoryItem> items_;
    std::uint64_t next_id_ = 1;
};

}  // namespace vocarra
