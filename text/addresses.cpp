// Spoken e-mail and web addresses: eight passes in a fixed order.
#include <algorithm>
#include <string>

#include "core/ascii.h"
#include "text/internal/addresses.h"
#include "text/internal/pattern.h"
#include "text/internal/rules.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

template <std::size_t N>
std::string alternation(const std::array<std::string_view, N>& words) {
    std::string out = "(?:";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            out += '|';
        }
        out += words[i];
    }
    return out + ")";
}

// Pattern pieces. Word classes are plain ASCII whatever the case mode. A word never gives
// back characters (what follows it is never one of its own characters), and is at most 256
// characters long, so that starts inside a long run cannot make a search slow.
const std::string LOCAL_WORD = "(?-i:[A-Za-z0-9_'\\-]{1,256}+)";
const std::string LOCAL_LAST_WORD = "(?-i:[A-Za-z0-9_\\-]{1,256}+)";
const std::string DOMAIN_WORD = "(?-i:[A-Za-z0-9\\-]{1,256}+)";
const std::string NOT_REFUSED = "(?!" + alternation(REFUSED) + "\\b)";
const std::string TLD = "(" + alternation(TLDS) + ")";
const std::string BEFORE_TLD = "\\s*,?\\s+dot\\s+";

std::string domain_words(int max_words) {
    return "((?:" + NOT_REFUSED + DOMAIN_WORD + "\\s+){0," + std::to_string(max_words - 1) + "}" +
           DOMAIN_WORD + ")";
}

struct AddressPatterns {
    Pattern www{R"(\b(?:www|w w w)\s*(?:dot|\.)\s*)", Pattern::Case::INSENSITIVE};
    Pattern scheme{R"(\b(h t t p s?|https?)\s*(?:colon)?\s*(?:slash|/)\s*(?:slash|/)\s*)",
                   Pattern::Case::INSENSITIVE};
    Pattern underscore{R"(\bunderscore\b)", Pattern::Case::INSENSITIVE};
    Pattern email{"\\b((?:(?!at\\b)" + LOCAL_WORD + "\\s+){0,3}" + LOCAL_LAST_WORD + ")\\s+at\\s+" +
                      domain_words(5) + BEFORE_TLD + TLD + "\\b",
                  Pattern::Case::INSENSITIVE};
    Pattern after_prefix{"(www\\.|https?://)\\s*" + domain_words(5) + BEFORE_TLD + TLD + "\\b",
                         Pattern::Case::INSENSITIVE};
    Pattern after_trigger{
        "\\b(" + alternation(SITE_TRIGGERS) + ")\\s+" + domain_words(4) + BEFORE_TLD + TLD + "\\b",
        Pattern::Case::INSENSITIVE};
    Pattern lone_word{"\\b(" + DOMAIN_WORD + ")" + BEFORE_TLD + TLD + "\\b",
                      Pattern::Case::INSENSITIVE};
    // The address: (a) a run holding an inner at-sign, or (b) word.tld before white space.
    // A start inside a run (of non-space, or of word characters) can only succeed where the
    // start one character earlier already did, so such starts are skipped unless the search
    // begins there. (a) is read as "a character, up to the first at-sign behind it, the rest
    // of the run", which accepts exactly the runs with an inner at-sign, without backtracking.
    Pattern path_step{"((?:\\G|(?<!\\S))\\S[^\\s@]*+@\\S++|(?:\\G|(?<!\\w))\\w++\\." + TLD +
                          ")\\s+slash\\s+(\\w+)",
                      Pattern::Case::INSENSITIVE};
};

const AddressPatterns& patterns() {
    static const AddressPatterns p;
    return p;
}

bool is_stop_word(std::string_view word) {
    const auto trimmed_begin = word.find_first_not_of(",.");
    if (trimmed_begin == std::string_view::npos) {
        return false;
    }
    word = word.substr(trimmed_begin, word.find_last_not_of(",.") - trimmed_begin + 1);
    const auto lower = unicode::to_lower(word);
    return std::find(STOP.begin(), STOP.end(), lower) != STOP.end();
}

}  // namespace

std::string _merge(std::string_view words) {
    std::string out;
    out.reserve(words.size());
    for (auto word : unicode::split_words(words)) {
        out += unicode::to_lower(word);
    }
    return out;
}

std::string _email_repl(std::string_view local, std::string_view domain, std::string_view tld,
                        std::string_view whole) {
    const auto words = unicode::split_words(local);
    std::size_t dropped = 0;
    while (dropped < words.size() && is_stop_word(words[dropped])) {
        ++dropped;
    }
    if (dropped == words.size()) {
        return std::string(whole);
    }
    std::string out;
    for (std::size_t i = 0; i < dropped; ++i) {
        out += words[i];
        out += ' ';
    }
    for (std::size_t i = dropped; i < words.size(); ++i) {
        out += unicode::to_lower(words[i]);
    }
    out += '@';
    out += _merge(domain);
    out += '.';
    out += ascii::lower(tld);
    return out;
}

std::string fix_spoken_addresses(std::string_view text) {
    const auto& p = patterns();
    std::string t(text);
    apply_pass(p.www, t, [](const MatchView&, std::string& out) { out += "www."; });
    apply_pass(p.scheme, t, [](const MatchView& m, std::string& out) {
        for (char c : m.group(1)) {
            if (c != ' ') {
                out += c;
            }
        }
        out += "://";
    });
    apply_pass(p.underscore, t, [](const MatchView&, std::string& out) { out += '_'; });
    apply_pass(p.email, t, [](const MatchView& m, std::string& out) {
        out += _email_repl(m.group(1), m.group(2), m.group(3), m.group(0));
    });
    apply_pass(p.after_prefix, t, [](const MatchView& m, std::string& out) {
        out += m.group(1);
        out += _merge(m.group(2));
        out += '.';
        out += ascii::lower(m.group(3));
    });
    apply_pass(p.after_trigger, t, [](const MatchView& m, std::string& out) {
        out += m.group(1);
        out += ' ';
        out += _merge(m.group(2));
        out += '.';
        out += ascii::lower(m.group(3));
    });
    apply_pass(p.lone_word, t, [](const MatchView& m, std::string& out) {
        out += ascii::lower(m.group(1));
        out += '.';
        out += ascii::lower(m.group(2));
    });
    apply_pass(p.path_step, t, [](const MatchView& m, std::string& out) {
        out += m.group(1);
        out += '/';
        out += m.group(3);
    });
    return t;
}

}  // namespace vocarra
