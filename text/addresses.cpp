// Spoken e-mail and web addresses: eight passes in a fixed order, on the spoken words of
// the dictation's language.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "core/ascii.h"
#include "text/internal/addresses.h"
#include "text/internal/language_rules.h"
#include "text/internal/pattern.h"
#include "text/internal/rules.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

std::string alternation(std::span<const std::string_view> words) {
    std::string out = "(?:";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            out += '|';
        }
        out += words[i];
    }
    return out + ")";
}

template <std::size_t N>
std::string alternation(const std::array<std::string_view, N>& words) {
    return alternation(std::span<const std::string_view>(words));
}

// Pattern pieces. Word classes are plain ASCII whatever the case mode. A word never gives
// back characters (what follows it is never one of its own characters), and is at most 256
// characters long, so that starts inside a long run cannot make a search slow.
const std::string LOCAL_WORD = "(?-i:[A-Za-z0-9_'\\-]{1,256}+)";
const std::string LOCAL_LAST_WORD = "(?-i:[A-Za-z0-9_\\-]{1,256}+)";
const std::string DOMAIN_WORD = "(?-i:[A-Za-z0-9\\-]{1,256}+)";
const std::string TLD = "(" + alternation(TLDS) + ")";

// The passes' patterns for one language's spoken words.
struct AddressPatterns {
    explicit AddressPatterns(const AddressRules& r)
        : not_refused("(?!" + alternation(r.refused) + "\\b)"),
          before_tld("\\s*,?\\s+" + std::string(r.dot) + "\\s+"),
          www("\\b(?:www|w w w)\\s*(?:" + std::string(r.dot) + "|\\.)\\s*",
              Pattern::Case::INSENSITIVE),
          scheme("\\b(h t t p s?|https?)\\s*(?:" + std::string(r.colon) + ")?\\s*(?:" +
                     std::string(r.slash) + "|/)\\s*(?:" + std::string(r.slash) + "|/)\\s*",
                 Pattern::Case::INSENSITIVE),
          underscore("\\b" + std::string(r.underscore) + "\\b", Pattern::Case::INSENSITIVE),
          email("\\b((?:(?!" + std::string(r.at) + "\\b)" + LOCAL_WORD + "\\s+){0,3}" +
                    LOCAL_LAST_WORD + ")\\s+" + std::string(r.at) + "\\s+" + domain_words(5) +
                    before_tld + TLD + "\\b",
                Pattern::Case::INSENSITIVE),
          after_prefix("(www\\.|https?://)\\s*" + domain_words(5) + before_tld + TLD + "\\b",
                       Pattern::Case::INSENSITIVE),
          after_trigger("\\b(" + alternation(r.site_triggers) + ")\\s+" + domain_words(4) +
                            before_tld + TLD + "\\b",
                        Pattern::Case::INSENSITIVE),
          lone_word("\\b(" + DOMAIN_WORD + ")" + before_tld + TLD + "\\b",
                    Pattern::Case::INSENSITIVE),
          // The address: (a) a run holding an inner at-sign, or (b) word.tld before white
          // space. A start inside a run (of non-space, or of word characters) can only
          // succeed where the start one character earlier already did, so such starts are
          // skipped unless the search begins there. (a) is read as "a character, up to the
          // first at-sign behind it, the rest of the run", which accepts exactly the runs
          // with an inner at-sign, without backtracking.
          path_step("((?:\\G|(?<!\\S))\\S[^\\s@]*+@\\S++|(?:\\G|(?<!\\w))\\w++\\." + TLD + ")\\s+" +
                        std::string(r.slash) + "\\s+(\\w+)",
                    Pattern::Case::INSENSITIVE),
          stop(r.stop) {}

    std::string domain_words(int max_words) const {
        return "((?:" + not_refused + DOMAIN_WORD + "\\s+){0," + std::to_string(max_words - 1) +
               "}" + DOMAIN_WORD + ")";
    }

    std::string not_refused;
    std::string before_tld;
    Pattern www;
    Pattern scheme;
    Pattern underscore;
    Pattern email;
    Pattern after_prefix;
    Pattern after_trigger;
    Pattern lone_word;
    Pattern path_step;
    std::span<const std::string_view> stop;
};

// The patterns of each language's address words, made at their first use.
const AddressPatterns& patterns(const AddressRules& rules) {
    static std::mutex mutex;
    static std::map<const AddressRules*, std::unique_ptr<const AddressPatterns>> made;
    std::lock_guard guard(mutex);
    auto& p = made[&rules];
    if (!p) {
        p = std::make_unique<const AddressPatterns>(rules);
    }
    return *p;
}

bool is_stop_word(std::string_view word, std::span<const std::string_view> stop) {
    const auto trimmed_begin = word.find_first_not_of(",.");
    if (trimmed_begin == std::string_view::npos) {
        return false;
    }
    word = word.substr(trimmed_begin, word.find_last_not_of(",.") - trimmed_begin + 1);
    const auto lower = unicode::to_lower(word);
    return std::find(stop.begin(), stop.end(), lower) != stop.end();
}

// The replacement for one spoken e-mail address (_email_repl with the stop words given).
std::string email_repl(std::string_view local, std::string_view domain, std::string_view tld,
                       std::string_view whole, std::span<const std::string_view> stop) {
    const auto words = unicode::split_words(local);
    std::size_t dropped = 0;
    while (dropped < words.size() && is_stop_word(words[dropped], stop)) {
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
    return email_repl(local, domain, tld, whole, text_rules(ENGLISH).addresses->stop);
}

std::vector<std::string> spoken_address_words(const Language& language) {
    const AddressRules* r = text_rules(language).addresses;
    if (!r) {
        return {};
    }
    return {std::string(r->at),
            std::string(r->dot),
            "www",
            "http",
            "https",
            std::string(r->colon),
            std::string(r->slash),
            std::string(r->underscore)};
}

std::string fix_spoken_addresses(std::string_view text, const Language& language) {
    const AddressRules* rules = text_rules(language).addresses;
    std::string t(text);
    if (!rules) {
        return t;
    }
    const auto& p = patterns(*rules);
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
    apply_pass(p.email, t, [&p](const MatchView& m, std::string& out) {
        out += email_repl(m.group(1), m.group(2), m.group(3), m.group(0), p.stop);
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
