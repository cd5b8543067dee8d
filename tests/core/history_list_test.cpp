#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/constants.h"
#include "core/history_list.h"

namespace vocarra {
namespace {

Json record(int n) {
    return Json{{"clean", "entry " + std::to_string(n)}};
}

Json records(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(record(i));
    }
    return list;
}

std::string clean_of(const HistoryItem& item) {
    return item.record["clean"].get<std::string>();
}

TEST(HistoryList, AStoredListLongerThanTheLimitLoadsWholeAndTheNextEntryCutsIt) {
    HistoryList list(records(305));
    ASSERT_EQ(list.size(), 305u);
    EXPECT_EQ(list.to_json(), records(305)) << "loading alone cuts nothing";

    list.add(record(305));
    ASSERT_EQ(list.size(), MAX_HISTORY);
    EXPECT_EQ(clean_of(list.front()), "entry 6");
    EXPECT_EQ(clean_of(list.back()), "entry 305");
}

TEST(HistoryList, EachEntryBeyondAFullListDropsExactlyTheOldest) {
    struct Case {
        int stored;
        std::size_t size;
        const char* oldest;
    };
    const Case cases[] = {
        {0, 1, "entry 0"},
        {static_cast<int>(MAX_HISTORY) - 1, MAX_HISTORY, "entry 0"},
        {static_cast<int>(MAX_HISTORY), MAX_HISTORY, "entry 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        HistoryList list(records(c.stored));
        list.add(record(c.stored));
        EXPECT_EQ(list.size(), c.size);
        EXPECT_EQ(clean_of(list.front()), c.oldest);
        EXPECT_EQ(clean_of(list.back()), "entry " + std::to_string(c.stored));
    }
}

TEST(HistoryList, NumbersNameTheirEntryThroughCutsAndRemovals) {
    HistoryList list(records(static_cast<int>(MAX_HISTORY)));
    const std::uint64_t oldest = list[0].id;
    const std::uint64_t middle = list[150].id;
    list.add(record(1000));
    EXPECT_EQ(list.find(oldest), nullptr) << "the dropped entry's number names nothing";
    ASSERT_NE(list.find(middle), nullptr);
    EXPECT_EQ(clean_of(*list.find(middle)), "entry 150");

    std::set<std::uint64_t> ids;
    for (const HistoryItem& item : list) {
        ids.insert(item.id);
    }
    EXPECT_EQ(ids.size(), list.size()) << "every number is given once";
    EXPECT_EQ(ids.count(oldest), 0u) << "a number is never given again";

    EXPECT_TRUE(list.remove(middle));
    EXPECT_FALSE(list.remove(middle));
    EXPECT_EQ(list.find(middle), nullptr);
    EXPECT_EQ(list.size(), MAX_HISTORY - 1);
}

TEST(HistoryList, RecordsStayAsStoredAndEditsReachTheFileForm) {
    Json stored = Json::array({Json{{"time", "2026-01-01T00:00:00"}}, record(1)});
    HistoryList list(stored);
    EXPECT_EQ(list.to_json(), stored) << "a record without texts is kept";
    list.find(list[1].id)->record["clean"] = "fixed";
    stored[1]["clean"] = "fixed";
    EXPECT_EQ(list.to_json(), stored);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.to_json(), Json::array());
}

}  // namespace
}  // namespace vocarra
