#include "engine/piece_rules.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/ascii.h"

namespace vocarra {

namespace {

// Words of a local part in front of "at", at most.
constexpr std::size_t LOCAL_PART_WORDS = 4;
// The last words looked at for the start of a heard phrase.
constexpr std::size_t HEARD_REACH = 8;

struct Word {
    std::size_t begin, end;  // offsets into the text
};

std::vector<Word> words_of(std::string_view text, std::size_t from) {
    std::vector<Word> out;
    std::size_t i = from;
    while (i < text.size()) {
        while (i < text.size() && ascii::is_c_space(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        const std::size_t b = i;
        while (i < text.size() && !ascii::is_c_space(text[i])) {
            ++i;
        }
        out.push_back({b, i});
    }
    return out;
}

// A word the spoken-address rewrites turn on: the words in front of one may still become
// part of an address when the text after it comes.
bool is_address_word(std::string_view word, const std::vector<std::string>& address_words) {
    const std::string key = ascii::lower(
        ascii::trim(word, [](char c) { return c == '.' || c == ',' || c == '!' || c == '?'; }));
    return std::find(address_words.begin(), address_words.end(), key) != address_words.end();
}

bool has_outer_space(std::string_view s) {
    return !s.empty() && (ascii::is_c_space(s.front()) || ascii::is_c_space(s.back()));
}

}  // namespace

PieceRules::PieceRules(std::vector<std::string> heard, Passes passes,
                       std::vector<std::string> address_words)
    : passes_(std::move(passes)), address_words_(std::move(address_words)) {
    for (const std::string& h : heard) {
        const std::string key = ascii::lower(ascii::trim(h, ascii::is_c_space));
        if (key.find(' ') != std::string::npos) {
            heard_.push_back(key);  // only a phrase of several words can span a cut
        }
    }
}

std::string PieceRules::_joined(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += i ? " " : "";
        out += handed_[i].text;
    }
    return out;
}

std::size_t PieceRules::_keep(const std::string& whole) {
    std::string joined;
    std::size_t keep = 0;
    for (const Handed& h : handed_) {
        joined += keep ? " " : "";
        joined += h.text;
        const bool fits = whole.size() == joined.size()
                              ? whole == joined
                              : whole.starts_with(joined) && whole[joined.size()] == ' ';
        if (!fits) {
            break;
        }
        ++keep;
    }
    return keep;
}

std::size_t PieceRules::_hold_from(std::size_t from) const {
    const std::vector<Word> words = words_of(raw_, from);
    const std::size_t n = words.size();
    std::size_t hold = n;
    for (std::size_t i = n > ADDRESS_REACH ? n - ADDRESS_REACH : 0; i < n; ++i) {
        if (is_address_word(
                std::string_view(raw_).substr(words[i].begin, words[i].end - words[i].begin),
                address_words_)) {
            hold = i > LOCAL_PART_WORDS ? i - LOCAL_PART_WORDS : 0;
            break;
        }
    }
    // The last words that begin a heard phrase of several words, the longest such run.
    bool found = false;
    for (std::size_t j = n > HEARD_REACH ? n - HEARD_REACH : 0; j < std::min(hold, n) && !found;
         ++j) {
        const std::string tail = ascii::lower(std::string_view(raw_).substr(words[j].begin));
        for (const std::string& h : heard_) {
            if (h.size() > tail.size() && h.starts_with(tail) && h[tail.size()] == ' ') {
                hold = j;
                found = true;
                break;
            }
        }
    }
    return hold < n ? words[hold].begin : raw_.size();
}

PieceRules::Step PieceRules::add(const std::string& text) {
    raw_ += raw_.empty() ? "" : " ";
    raw_ += text;
    const std::string whole = passes_(std::string(ascii::trim(raw_, ascii::is_c_space)));
    Step step;
    step.keep = _keep(whole);
    handed_.resize(step.keep);
    const std::size_t begin = handed_.empty() ? 0 : handed_.back().end;
    const std::size_t hold = _hold_from(begin);
    const std::string before = _joined(handed_.size());
    // The cuts: the ends of the words before the held ones, the latest first.
    std::vector<Word> words = words_of(raw_, begin);
    while (!words.empty() && words.back().begin >= hold) {
        words.pop_back();
    }
    for (std::size_t tries = 0; !words.empty() && tries < CUT_TRIES; ++tries) {
        const std::size_t cut = words.back().end;
        words.pop_back();
        const std::string piece = passes_(std::string(
            ascii::trim(std::string_view(raw_).substr(begin, cut - begin), ascii::is_c_space)));
        if (piece.empty() || has_outer_space(piece)) {
            continue;
        }
        // The text after the piece starts after one space, or there is none.
        const std::string upto = before + (before.empty() ? "" : " ") + piece;
        const bool fits = cut == raw_.size()
                              ? whole == upto
                              : whole.size() > upto.size() + 1 && whole.starts_with(upto + " ");
        if (fits) {
            handed_.push_back({cut, piece});
            step.pieces.push_back(piece);
            break;
        }
    }
    return step;
}

PieceRules::Step PieceRules::finish(const std::string& tail) {
    if (!tail.empty()) {
        raw_ += raw_.empty() ? "" : " ";
        raw_ += tail;
    }
    const std::string whole = passes_(std::string(ascii::trim(raw_, ascii::is_c_space)));
    Step step;
    step.keep = _keep(whole);
    handed_.resize(step.keep);
    std::size_t at = _joined(step.keep).size();
    if (step.keep > 0 && at < whole.size()) {
        ++at;  // the space after the pieces handed out
    }
    std::string rest = whole.substr(std::min(at, whole.size()));
    if (!ascii::trim(rest, ascii::is_c_space).empty()) {
        step.pieces.push_back(std::move(rest));
    }
    return step;
}

}  // namespace vocarra
