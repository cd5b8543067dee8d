#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/constants.h"
#include "core/history.h"
#include "core/history_list.h"
#include "core/json_file.h"

namespace vocarra {
namespace {

HistoryEntry dictation(int n) {
    return HistoryEntry{"2026-01-01T00:00:00", "raw " + std::to_string(n),
                        "entry " + std::to_string(n), 1.5, CleanupMode::Fast};
}

Json records(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(history_entry_to_json(dictation(i)));
    }
    return list;
}

std::string clean_of(const HistoryItem& item) {
    return item.entry.value().clean;
}

TEST(HistoryList, AStoredListLongerThanTheLimitLoadsWholeAndTheNextEntryCutsIt) {
    HistoryList list(records(305));
    ASSERT_EQ(list.size(), 305u);
    EXPECT_EQ(list.to_json(), records(305)) << "loading alone cuts nothing";

    list.add(dictation(305));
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
        list.add(dictation(c.stored));
        EXPECT_EQ(list.size(), c.size);
        EXPECT_EQ(clean_of(list.front()), c.oldest);
        EXPECT_EQ(clean_of(list.back()), "entry " + std::to_string(c.stored));
    }
}

TEST(HistoryList, NumbersNameTheirEntryThroughCutsAndRemovals) {
    HistoryList list(records(static_cast<int>(MAX_HISTORY)));
    const std::uint64_t oldest = list[0].id;
    const std::uint64_t middle = list[150].id;
    list.add(dictation(1000));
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
    Json stored = Json::array({Json{{"time", "2026-01-01T00:00:00"}}, records(2)[1]});
    HistoryList list(stored);
    EXPECT_EQ(list.to_json(), stored) << "a record without texts is kept";
    EXPECT_FALSE(list[0].entry) << "and has nothing to show";
    EXPECT_FALSE(list.set_clean(list[0].id, "fixed")) << "nor anything to edit";
    EXPECT_TRUE(list.set_clean(list[1].id, "fixed"));
    EXPECT_EQ(clean_of(list[1]), "fixed");
    stored[1]["clean"] = "fixed";
    EXPECT_EQ(list.to_json(), stored);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.to_json(), Json::array());
}

// The entries are read once, for the page; the file gets back the bytes it held,
// whatever a hand edit or an older version put there, and a new entry after them.
TEST(HistoryList, AStoredFileIsWrittenBackByteForByte) {
    const std::string file =
        "[\r\n"
        " {\r\n"
        "  \"time\": \"2026-03-05T09:41:07\",\r\n"
        "  \"raw\": \"um caf\u00e9\",\r\n"
        "  \"clean\": \"Caf\u00e9.\",\r\n"
        "  \"seconds\": 3,\r\n"
        "  \"mode\": \"BEST\",\r\n"
        "  \"device\": \"laptop\"\r\n"
        " },\r\n"
        " {\r\n"
        "  \"clean\": \"no time\"\r\n"
        " },\r\n"
        " {\r\n"
        "  \"time\": \"2026-03-05T09:42:00\",\r\n"
        "  \"raw\": \"r\",\r\n"
        "  \"clean\": \"c\",\r\n"
        "  \"mode\": \"turbo\"\r\n"
        " }\r\n"
        "]";
    HistoryList list(Json::parse(file));
    EXPECT_EQ(dump_json(list.to_json()), file);

    ASSERT_TRUE(list[0].entry);
    EXPECT_EQ(list[0].entry->mode, CleanupMode::Best);
    EXPECT_EQ(list[0].entry->seconds, 3.0);
    EXPECT_FALSE(list[1].entry);
    ASSERT_TRUE(list[2].entry);
    EXPECT_EQ(list[2].entry->mode, std::nullopt) << "an unknown mode is no mode";

    list.add(HistoryEntry{"2026-03-05T09:43:00", "r", "c", 2.0, CleanupMode::Fast});
    const std::string added = dump_json(list.to_json());
    const std::string before_end = file.substr(0, file.size() - 3);  // up to "\r\n]"
    EXPECT_EQ(added.substr(0, before_end.size() + 3), before_end + ",\r\n");
    EXPECT_NE(added.find("  \"seconds\": 2.0,\r\n  \"mode\": \"fast\"\r\n }\r\n]"),
              std::string::npos)
        << added;
}

}  // namespace
}  // namespace vocarra
