#include "core/history_list.h"

#include <algorithm>

#include "core/constants.h"

namespace vocarra {

HistoryList::HistoryList(const Json& stored) {
    for (const Json& record : stored) {
        items_.push_back(HistoryItem{next_id_++, record});
    }
}

void HistoryList::add(Json record) {
    items_.push_back(HistoryItem{next_id_++, std::move(record)});
    if (items_.size() > MAX_HISTORY) {
        items_.erase(items_.begin(),
                     items_.begin() + static_cast<std::ptrdiff_t>(items_.size() - MAX_HISTORY));
    }
}

HistoryItem* HistoryList::find(std::uint64_t id) {
    const auto at = std::find_if(items_.begin(), items_.end(),
                                 [id](const HistoryItem& item) { return item.id == id; });
    return at == items_.end() ? nullptr : &*at;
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
