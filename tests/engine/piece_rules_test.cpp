// Best mode hands the chunks' texts to the cleaner as pieces while the user speaks; the
// pieces joined must be exactly the text passes of the whole text, wherever the cuts fall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/piece_rules.h"
#include "tests/support/engine_fakes.h"
#include "text/text.h"

namespace vocarra::test {
namespace {

// Dictations with rewrites that a cut can split, and the corrections list they use.
struct Dictation {
    const char* text;
    std::vector<Replacement> corrections;
};
const std::vector<Dictation> DICTATIONS = {
    {"please write to mira at acme dot com by friday", {}},
    {"the quenby lantern works are open", {{"quenby lantern works", "Quenby Lantern Works"}}},
    {"see www dot acme widgets dot com slash docs now", {}},
    {"teh mira voss at acme dot io page", {{"teh", "the"}, {"mira voss", "Mira Voss"}}},
    {"open h t t p s colon slash slash acme dot io now", {}},
    {"we met at noon at the old mill and ate", {}},
    {"call ice cream man at home", {{"ice cream man", "Mr. Whippy"}}},
};

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type i = 0;
    while (i < text.size()) {
        const auto j = text.find(' ', i);
        out.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
        i = j == std::string::npos ? text.size() : j + 1;
    }
    return out;
}

std::string words_from(const std::vector<std::string>& w, std::size_t a, std::size_t b) {
    std::string s;
    for (std::size_t i = a; i < b; ++i) {
        s += (i > a ? " " : "") + w[i];
    }
    return s;
}

std::string passes(const std::string& text, const std::vector<Replacement>& corrections) {
    return fix_spoken_addresses(apply_replacements(text, corrections));
}

// The pieces in force after each step, as the cleaner would hold them.
struct Handed {
    std::vector<std::string> pieces;
    void take(const PieceRules::Step& step) {
        ASSERT_LE(step.keep, pieces.size());
        pieces.resize(step.keep);
        pieces.insert(pieces.end(), step.pieces.begin(), step.pieces.end());
    }
    std::string joined() const {
        std::string s;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            s += (i ? " " : "") + pieces[i];
        }
        return s;
    }
};

TEST(PieceRules, PiecesJoinedAreThePassesOfTheWholeTextAtEveryCut) {
    for (const Dictation& d : DICTATIONS) {
        const std::vector<std::string> w = words_of(d.text);
        const std::string whole = passes(d.text, d.corrections);
        std::vector<std::string> heard;
        for (const Replacement& r : d.corrections) {
            heard.push_back(r.heard);
        }
        // Two chunk texts and a tail at every pair of word boundaries (an empty text is
        // not heard, as the engine drops it).
        for (std::size_t i = 0; i <= w.size(); ++i) {
            for (std::size_t j = i; j <= w.size(); ++j) {
                SCOPED_TRACE(std::string(d.text) + " cut after " + std::to_string(i) + " and " +
                             std::to_string(j) + " words");
                PieceRules rules(heard,
                                 [&](const std::string& t) { return passes(t, d.corrections); });
                Handed handed;
                const std::pair<std::size_t, std::size_t> chunks[] = {{0, i}, {i, j}};
                for (const auto& [begin, end] : chunks) {
                    if (begin < end) {
                        handed.take(rules.add(words_from(w, begin, end)));
                        // While recording, what is handed out starts what was heard so far.
                        const std::string heard_so_far =
                            passes(words_from(w, 0, end), d.corrections);
                        const std::string so_far = handed.joined();
                        EXPECT_TRUE(so_far.empty() || heard_so_far == so_far ||
                                    heard_so_far.starts_with(so_far + " "))
                            << "handed out: " << so_far;
                    }
                }
                handed.take(rules.finish(words_from(w, j, w.size())));
                EXPECT_EQ(handed.joined(), whole);
                for (const std::string& p : handed.pieces) {
                    EXPECT_FALSE(p.empty());
                }
            }
        }
    }
}

TEST(PieceRules, PlainSpeechGoesOutAtOnceAndAddressWordsAreHeld) {
    PieceRules rules({"ice cream man"}, [](const std::string& t) {
        return passes(t, {{"ice cream man", "Mr. Whippy"}});
    });
    // Nothing a rewrite could take: the whole text goes out.
    PieceRules::Step step = rules.add("so we went home and then we slept");
    EXPECT_EQ(step.keep, 0u);
    EXPECT_THAT(step.pieces, testing::ElementsAre("so we went home and then we slept"));
    // A heard phrase begun: its words wait for the next text.
    step = rules.add("in the morning came the ice cream");
    EXPECT_EQ(step.keep, 1u);
    EXPECT_THAT(step.pieces, testing::ElementsAre("in the morning came the"));
    // An address word near the end: the words it may take wait too.
    step = rules.add("man and we wrote to bob at acme");
    EXPECT_EQ(step.keep, 2u);
    EXPECT_THAT(step.pieces, testing::ElementsAre("Mr. Whippy and"));
}

// The engine's part: the scripted recogniser hears the dictation as two chunks, or as one
// chunk and the tail, cut at every word boundary; each piece the model cleans comes back
// in angle brackets, so the paste shows what the model worked on.
TEST(Pieces, TheModelWorksOnThePassesOfTheWholeTextAtEveryCut) {
    constexpr std::size_t TWO_CHUNKS_AND_A_TAIL = 128000 + 96800;
    for (const Dictation& d : DICTATIONS) {
        const std::vector<std::string> w = words_of(d.text);
        const std::string whole = passes(d.text, d.corrections);
        for (std::size_t k = 1; k < w.size(); ++k) {
            for (const bool in_tail : {false, true}) {
                SCOPED_TRACE(std::string(d.text) + " cut after " + std::to_string(k) +
                             (in_tail ? " words, the rest in the tail" : " words"));
                Rig rig(Json{{"cleanup_mode", "best"},
                             {"replacements", replacements_to_json(d.corrections)}});
                rig.cleaner->ready = true;
                const std::vector<std::string> heard =
                    in_tail ? std::vector<std::string>{words_from(w, 0, k), "",
                                                       words_from(w, k, w.size())}
                            : std::vector<std::string>{words_from(w, 0, k),
                                                       words_from(w, k, w.size()), ""};
                auto call = std::make_shared<std::atomic<std::size_t>>(0);
                rig.loader->recogniser->answer = [heard, call](std::span<const float>) {
                    return heard[std::min((*call)++, heard.size() - 1)];
                };
                rig.load();
                rig.engine->toggle();
                rig.mic->feed(tone(TWO_CHUNKS_AND_A_TAIL, 0.0f), 800);
                rig.tap_after(1.0);
                ASSERT_TRUE(rig.idle());
                rig.states();
                ASSERT_EQ(rig.records.size(), 1u);
                EXPECT_EQ(rig.records[0].raw, whole);
                ASSERT_EQ(rig.typist->typed.size(), 1u);
                std::string worked_on;
                for (const char c : rig.typist->typed[0]) {
                    if (c != '<' && c != '>') {
                        worked_on += c;
                    }
                }
                EXPECT_EQ(worked_on, whole) << "pasted: " << rig.typist->typed[0];
                EXPECT_TRUE(rig.cleaner->cleaned.empty()) << "cleaned as a whole, not in pieces";
            }
        }
    }
}

}  // namespace
}  // namespace vocarra::test
