#include "core/history_list.h"

#include <algorithm>

#include "core/constants.h"
#include "core/history.h"

namespace vocarra {

HistoryList::HistoryList(const Json& stored) {
    for (const Json& record : stored) {
        _append(record);
    }
}

void HistoryList::_append(Json record) {
    std::optional<HistoryEntry> entry = history_entry_from_json(record);
    items_.push_back(HistoryItem{next_id_++, std::move(record), std::move(entry)});
}

void HistoryList::add(const HistoryEntry& entry) {
    _append(history_entry_to_json(entry));
    if (items_.size() > MAX_HISTORY) {
        items_.erase(items_.begin(),
                     items_.begin() + static_cast<std::ptrdiff_t>(items_.size() - MAX_HISTORY));
    }
}

const HistoryItem* HistoryList::find(std::uint64_t id) const {
    const auto at = std::find_if(items_.begin(), items_.end(),
                                 [id](const HistoryItem& item) { return item.id == id; });
    return at == items_.end() ? nullptr : &*at;
}

bool HistoryList::set_clean(std::uint64_t id, const std::string& clean) {
    const auto at = std::find_if(items_.begin(), items_.end(),
                                 [id](const HistoryItem& item) { return item.id == id; });
    if (at == items_.end() || !at->entry) {
        return false;
    }
    set_stored_clean(at->record, clean);
    at->entry->clean = clean;
    return true;
}

bool HistoryList::remove(std::uint64_t id) {
    return std::erase_if(items_, [id](const HistoryItem& item) { return item.id == id; }) > 0;
}

void HistoryList::clear() {
    items_.clear();
}

Json HistoryList::to_json() const {
    Json list = Json::array();
    for (const HistoryItem& item : items_) {
        list.push_back(item.record);
    }
    return list;
}

}  // namespace vocarra
