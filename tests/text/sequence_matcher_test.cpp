#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "text/internal/sequence_matcher.h"

namespace vocarra {
namespace {

using Words = std::vector<std::string>;

const char* kind_name(OpKind kind) {
    switch (kind) {
        case OpKind::EQUAL:
            return "equal";
        case OpKind::REPLACE:
            return "replace";
        case OpKind::DELETE:
            return "delete";
        case OpKind::INSERT:
            return "insert";
    }
    return "?";
}

Json to_json(const std::vector<Opcode>& ops) {
    Json out = Json::array();
    for (const auto& op : ops) {
        out.push_back({kind_name(op.kind), op.a_begin, op.a_end, op.b_begin, op.b_end});
    }
    return out;
}

TEST(SequenceMatcher, SmallCasesByHand) {
    using K = OpKind;
    EXPECT_EQ(opcodes({}, {}), std::vector<Opcode>{});
    EXPECT_EQ(opcodes({"a", "b", "c"}, {"a", "x", "c"}),
              (std::vector<Opcode>{
                  {K::EQUAL, 0, 1, 0, 1}, {K::REPLACE, 1, 2, 1, 2}, {K::EQUAL, 2, 3, 2, 3}}));
    EXPECT_EQ(opcodes({"a"}, {}), (std::vector<Opcode>{{K::DELETE, 0, 1, 0, 0}}));
    EXPECT_EQ(opcodes({}, {"a"}), (std::vector<Opcode>{{K::INSERT, 0, 0, 0, 1}}));
    // Of equally long runs, the earliest in the first list wins.
    EXPECT_EQ(matching_blocks({"x", "y"}, {"y", "x"}),
              (std::vector<MatchingBlock>{{0, 1, 1}, {2, 2, 0}}));
}

// Random word lists (lengths 0 to 400), either independent or the second made from the first
// by a few edits. Vocabularies run from two words to a few hundred, and half of the picks fall
// on three words, so lists of 200 or more mix popular and ordinary words.
std::vector<std::pair<Words, Words>> generated_pairs(int count) {
    std::mt19937 rng(20261214);
    const std::size_t VOCAB_SIZES[] = {2, 3, 5, 10, 40, 120, 300};
    auto word = [&](std::size_t vocab) {
        const std::size_t pick =
            (rng() % 2 == 0) ? rng() % std::min<std::size_t>(vocab, 3) : rng() % vocab;
        return "w" + std::to_string(pick);
    };
    auto random_list = [&](std::size_t length, std::size_t vocab) {
        Words w;
        for (std::size_t i = 0; i < length; ++i) {
            w.push_back(word(vocab));
        }
        return w;
    };
    std::vector<std::pair<Words, Words>> pairs;
    for (int n = 0; n < count; ++n) {
        const std::size_t vocab = VOCAB_SIZES[n % std::size(VOCAB_SIZES)];
        const std::size_t length_a = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
        Words a = random_list(length_a, vocab);
        Words b;
        if (n % 2 == 0) {
            b = random_list(std::uniform_int_distribution<std::size_t>(0, 400)(rng), vocab);
        } else {
            b = a;
            const int edits = std::uniform_int_distribution<int>(0, 12)(rng);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
                switch (rng() % 3) {
                    case 0:
                        b.insert(b.begin() + static_cast<long>(at), word(vocab));
                        break;
                    case 1:
                        if (at < b.size()) {
                            b.erase(b.begin() + static_cast<long>(at));
                        }
                        break;
                    default:
                        if (at < b.size()) {
                            b[at] = word(vocab);
                        }
                }
            }
        }
        pairs.emplace_back(std::move(a), std::move(b));
    }
    return pairs;
}

TEST(SequenceMatcher, EqualsPythonDifflibOnGeneratedPairs) {
    if (std::system("python3 -c 'import difflib' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not available";
    }
    const auto pairs = generated_pairs(2000);
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("vocarra_difflib_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto in_path = dir / "pairs.jsonl";
    const auto out_path = dir / "opcodes.jsonl";
    {
        std::ofstream in(in_path);
        for (const auto& [a, b] : pairs) {
            in << Json{{"a", a}, {"b", b}}.dump() << '\n';
        }
    }
    const std::string command = std::string("python3 '") + VOCARRA_DIFFLIB_SCRIPT + "' < '" +
                                in_path.string() + "' > '" + out_path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream out(out_path);
    std::string line;
    std::size_t index = 0;
    int mismatches = 0;
    for (; std::getline(out, line) && index < pairs.size(); ++index) {
        const auto& [a, b] = pairs[index];
        const Json expected = Json::parse(line);
        const Json actual = to_json(opcodes(a, b));
        if (actual != expected && ++mismatches <= 3) {
            ADD_FAILURE() << "pair " << index << " (" << a.size() << " and " << b.size()
                          << " words)\n python: " << expected.dump()
                          << "\n ours:   " << actual.dump();
        }
    }
    EXPECT_EQ(index, pairs.size());
    EXPECT_EQ(mismatches, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vocarra
