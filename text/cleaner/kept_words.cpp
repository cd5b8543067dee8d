#include "text/cleaner/kept_words.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

#include "text/internal/unicode.h"

namespace vocarra {

namespace {

// Words a cleanup removes or rewrites as it should: spoken fillers, and number words
// (a cleanup may write "twenty five" as "25" and "first" as "1.").
constexpr std::string_view NOT_COUNTED[] = {
    "um",        "umm",      "uh",       "uhm",     "uhh",      "er",        "erm",       "ah",
    "hmm",       "mm",       "like",     "so",      "well",     "basically", "literally", "zero",
    "one",       "two",      "three",    "four",    "five",     "six",       "seven",     "eight",
    "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen",  "fifteen",   "sixteen",
    "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",     "fifty",     "sixty",
    "seventy",   "eighty",   "ninety",   "hundred", "thousand", "million",   "billion",   "first",
    "second",    "third",    "fourth",   "fifth",   "sixth",    "seventh",   "eighth",    "ninth",
    "tenth",
};

// Two-word fillers, dropped as a pair.
constexpr std::array<std::array<std::string_view, 2>, 3> NOT_COUNTED_PAIRS = {{
    {"you", "know"},
    {"kind", "of"},
    {"sort", "of"},
}};

// What a self-correction marker takes back of the words before it.
enum class Takes {
    sentence,  // the whole sentence
    phrase,    // about as many words as the correction after it
};

struct Marker {
    std::array<std::string_view, 2> words;  // the second empty for a one-word marker
    Takes takes;
};

// Two-word markers before the one-word markers they start with.
constexpr Marker MARKERS[] = {
    {{"scratch", "that"}, Takes::sentence}, {{"strike", "that"}, Takes::sentence},
    {{"delete", "that"}, Takes::sentence},  {{"forget", "that"}, Takes::sentence},
    {{"never", "mind"}, Takes::sentence},   {{"nevermind", ""}, Takes::sentence},
    {{"no", "wait"}, Takes::phrase},        {{"wait", "no"}, Takes::phrase},
    {{"i", "mean"}, Takes::phrase},         {{"i", "meant"}, Takes::phrase},
    {{"or", "rather"}, Takes::phrase},      {{"actually", "no"}, Takes::phrase},
    {{"no", "sorry"}, Takes::phrase},       {{"make", "that"}, Takes::phrase},
    {{"make", "it"}, Takes::phrase},        {{"sorry", ""}, Takes::phrase},
    {{"actually", ""}, Takes::phrase},
};

// A phrase correction takes back at most the words after it plus this many.
constexpr std::size_t PHRASE_SLACK = 2;

// Words an answer adds at its ends as a letter would, and a cleanup never does.
constexpr std::string_view GREETINGS[] = {
    "hi", "hello", "hey", "dear", "greetings", "regards", "sincerely", "best", "cheers", "thanks",
};

bool splits_words(char32_t c) {
    return c == '-' || c == '/' || c == 0x2013 || c == 0x2014;  // en and em dash
}

// ASCII punctuation and the general-punctuation block (curly quotes, ellipsis, ...).
bool is_punctuation(char32_t c) {
    if (c < 0x80) {
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    return (c >= 0x2000 && c <= 0x206F) || c == 0xA1 || c == 0xBF || c == 0xAB || c == 0xBB;
}

bool ends_sentence(char32_t c) {
    return c == '.' || c == '!' || c == '?' || c == 0x2026;  // ellipsis
}

template <class List>
bool listed(const List& list, std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

struct Word {
    std::string text;
    std::size_t sentence = 0;
};

// The comparable words of `text`, each with the number of its sentence: a piece of text
// whose last letter-or-mark is followed by . ! ? or an ellipsis ends one, and so does a
// line break.
std::vector<Word> sentence_words(std::string_view text) {
    std::vector<Word> words;
    std::size_t sentence = 0;
    bool ended = false;  // the piece before ended a sentence
    std::size_t last_end = 0;
    for (const std::string_view piece : unicode::split_words(text)) {
        const auto start = static_cast<std::size_t>(piece.data() - text.data());
        if (ended || text.substr(last_end, start - last_end).find('\n') != std::string_view::npos) {
            sentence += words.empty() || words.back().sentence != sentence ? 0 : 1;
        }
        last_end = start + piece.size();
        ended = false;
        const std::string lower = unicode::to_lower(piece);
        std::string word;
        for (std::size_t i = 0; i < lower.size();) {
            const auto cp = unicode::decode(lower, i);
            if (splits_words(cp.value)) {
                if (!word.empty()) {
                    words.push_back({std::move(word), sentence});
                    word.clear();
                }
            } else if (cp.value == unicode::INVALID || !is_punctuation(cp.value)) {
                word.append(lower, i, cp.size);
                ended = false;
            } else if (ends_sentence(cp.value)) {
                ended = true;
            }
            i += cp.size;
        }
        if (!word.empty()) {
            words.push_back({std::move(word), sentence});
        }
    }
    return words;
}

bool is_number(std::string_view word) {
    return !word.empty() && word.front() >= '0' && word.front() <= '9';
}

// A marker found among the dictated words: where the words after it start (an index into
// the counted words), what it takes back, and its sentence.
struct MarkerAt {
    std::size_t at = 0;
    Takes takes = Takes::phrase;
    std::size_t sentence = 0;
};

struct Counted {
    std::vector<Word> words;
    std::vector<MarkerAt> markers;
};

// The words that count: fillers, number words, digits and a word said twice in a row left
// out; on the dictated side also the markers, noted where they stand.
Counted counted_words(std::string_view text, bool dictated) {
    const auto all = sentence_words(text);
    Counted out;
    const auto at = [&](std::size_t i) { return i < all.size() ? all[i].text : std::string(); };
    for (std::size_t i = 0; i < all.size();) {
        if (dictated) {
            const auto marker =
                std::find_if(std::begin(MARKERS), std::end(MARKERS), [&](const Marker& m) {
                    return m.words[0] == at(i) && (m.words[1].empty() || m.words[1] == at(i + 1));
                });
            if (marker != std::end(MARKERS)) {
                out.markers.push_back({out.words.size(), marker->takes, all[i].sentence});
                i += marker->words[1].empty() ? 1 : 2;
                continue;
            }
        }
        const bool pair =
            std::any_of(NOT_COUNTED_PAIRS.begin(), NOT_COUNTED_PAIRS.end(),
                        [&](const auto& p) { return at(i) == p[0] && at(i + 1) == p[1]; });
        if (pair) {
            i += 2;
            continue;
        }
        const Word& w = all[i];
        const bool repeated = !out.words.empty() && out.words.back().text == w.text;
        if (!listed(NOT_COUNTED, w.text) && !is_number(w.text) && !repeated) {
            out.words.push_back(w);
        }
        ++i;
    }
    return out;
}

// Words [first, end) of the dictated ones that a marker may take back, at most `budget`
// of them.
struct TakenBack {
    std::size_t first = 0, end = 0, budget = 0;
};

// The indices of the words of `sentence` in [from, to).
std::pair<std::size_t, std::size_t> sentence_range(const std::vector<Word>& words, std::size_t from,
                                                   std::size_t to, std::size_t sentence) {
    std::size_t first = from;
    while (first < to && words[first].sentence != sentence) {
        ++first;
    }
    std::size_t end = first;
    while (end < to && words[end].sentence == sentence) {
        ++end;
    }
    return {first, end};
}

std::vector<TakenBack> taken_back(const Counted& d) {
    std::vector<TakenBack> out;
    const auto& w = d.words;
    for (std::size_t k = 0; k < d.markers.size(); ++k) {
        const MarkerAt& m = d.markers[k];
        const std::size_t prev = k > 0 ? d.markers[k - 1].at : 0;
        const std::size_t next = k + 1 < d.markers.size() ? d.markers[k + 1].at : w.size();
        if (m.at == prev) {
            continue;  // nothing before it
        }
        // Before it: its own sentence, or the one before when the marker starts its own.
        const std::size_t before_sentence =
            w[m.at - 1].sentence == m.sentence ? m.sentence : w[m.at - 1].sentence;
        std::size_t first = m.at;
        while (first > prev && w[first - 1].sentence == before_sentence) {
            --first;
        }
        // After it: its own sentence, or the next one when the marker ends its own.
        const std::size_t after_sentence =
            m.at < next && w[m.at].sentence != m.sentence ? w[m.at].sentence : m.sentence;
        const auto [after_first, after_end] = sentence_range(w, m.at, next, after_sentence);
        const std::size_t before = m.at - first;
        const std::size_t after = after_end - after_first;
        const std::size_t budget =
            m.takes == Takes::sentence ? before : std::min(before, after + PHRASE_SLACK);
        out.push_back({first, m.at, budget});
    }
    return out;
}

// The pairs (dictated index, answer index) of the longest common subsequence in which a
// word no marker may take back outweighs every word a marker may.
std::vector<std::pair<std::size_t, std::size_t>> align(const std::vector<Word>& a,
                                                       const std::vector<Word>& b,
                                                       const std::vector<bool>& may_go) {
    const std::size_t n = a.size(), m = b.size();
    const std::size_t heavy = n + 1;
    const auto weight = [&](std::size_t i) { return may_go[i] ? std::size_t{1} : heavy; };
    // best[i][j]: the best score of a[i..] against b[j..].
    std::vector<std::size_t> best((n + 1) * (m + 1), 0);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return best[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            std::size_t v = std::max(cell(i + 1, j), cell(i, j + 1));
            if (a[i].text == b[j].text) {
                v = std::max(v, cell(i + 1, j + 1) + weight(i));
            }
            cell(i, j) = v;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i].text == b[j].text && cell(i, j) == cell(i + 1, j + 1) + weight(i)) {
            pairs.emplace_back(i++, j++);
        } else if (cell(i + 1, j) >= cell(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

}  // namespace

std::vector<std::string> comparable_words(std::string_view text) {
    std::vector<std::string> out;
    for (Word& w : sentence_words(text)) {
        out.push_back(std::move(w.text));
    }
    return out;
}

KeptWords kept_words(std::string_view raw, std::string_view answer) {
    const Counted d = counted_words(raw, true);
    const std::vector<Word> a = counted_words(answer, false).words;
    const auto spans = taken_back(d);
    std::vector<bool> may_go(d.words.size(), false);
    for (const TakenBack& s : spans) {
        std::fill(may_go.begin() + static_cast<std::ptrdiff_t>(s.first),
                  may_go.begin() + static_cast<std::ptrdiff_t>(s.end), true);
    }
    const auto pairs = align(d.words, a, may_go);
    std::vector<bool> kept(d.words.size(), false);
    for (const auto& p : pairs) {
        kept[p.first] = true;
    }
    // The words a marker takes back: those of its span the answer dropped, up to its budget.
    std::vector<bool> gone(d.words.size(), false);
    for (const TakenBack& s : spans) {
        std::size_t left = s.budget;
        for (std::size_t i = s.first; i < s.end && left > 0; ++i) {
            if (!kept[i]) {
                gone[i] = true;
                --left;
            }
        }
    }

    KeptWords out;
    out.kept = pairs.size();
    out.counted = d.words.size();
    out.dictated =
        out.counted - static_cast<std::size_t>(std::count(gone.begin(), gone.end(), true));

    // Between two kept words (and before the first, after the last) the answer adds the
    // words it has beyond the dictated ones there.
    std::size_t prev_d = 0, prev_a = 0;
    for (std::size_t k = 0; k <= pairs.size(); ++k) {
        const auto [i, j] = k < pairs.size() ? pairs[k] : std::pair{d.words.size(), a.size()};
        const std::size_t gap_d = i - prev_d, gap_a = j - prev_a;
        const std::size_t added = gap_a > gap_d ? gap_a - gap_d : 0;
        out.added += added;
        if (k == 0 || k == pairs.size()) {
            out.added_at_ends += added;
        }
        prev_d = i + 1;
        prev_a = j + 1;
    }
    std::set<std::string_view> said;
    for (const Word& w : d.words) {
        said.insert(w.text);
    }
    const std::size_t first_kept = pairs.empty() ? a.size() : pairs.front().second;
    const std::size_t last_kept = pairs.empty() ? 0 : pairs.back().second + 1;
    for (std::size_t j = 0; j < a.size() && out.added_greeting.empty(); ++j) {
        const bool at_end = j < first_kept || j >= last_kept;
        if (at_end && listed(GREETINGS, a[j].text) && !said.count(a[j].text)) {
            out.added_greeting = a[j].text;
        }
    }

    for (std::size_t i = 0; i < d.words.size(); ++i) {
        const std::size_t s = d.words[i].sentence;
        if (out.sentences.size() <= s) {
            out.sentences.resize(s + 1);
        }
        out.sentences[s].dictated += gone[i] ? 0 : 1;
        out.sentences[s].kept += kept[i] ? 1 : 0;
    }
    return out;
}

}  // namespace vocarra
