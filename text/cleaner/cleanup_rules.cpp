#include "text/cleaner/cleanup_rules.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/utf8.h"
#include "text/cleaner/kept_language.h"
#include "text/cleaner/kept_words.h"
#include "text/cleaner/local_cleaner.h"
#include "text/text.h"

namespace vocarra {

namespace {

constexpr std::size_t VOCAB_LINE_ENTRIES = 40;

// Answers are measured loosely: any sequence of the right shape is one character, and a
// stray byte one character of its own value.
constexpr utf8::Check LOOSE = utf8::Check::shape_only;

std::string_view strip_space(std::string_view s) {
    return utf8::trim(s, utf8::is_python_space, LOOSE);
}

// The first kept-words rule the comparison breaks, in words; empty when it breaks none.
std::string lost_dictation(const KeptWords& k) {
    const auto n = [](std::size_t v) { return std::to_string(v); };
    if (k.dictated - k.kept >= MIN_LOST_WORDS_TO_REJECT &&
        static_cast<double>(k.kept) < MIN_KEPT_WORDS_SHARE * static_cast<double>(k.dictated)) {
        return "kept " + n(k.kept) + " of " + n(k.dictated) + " words";
    }
    for (const SentenceWords& s : k.sentences) {
        if (s.dictated >= MIN_SENTENCE_WORDS && 2 * s.kept < s.dictated) {
            return "dropped a sentence (kept " + n(s.kept) + " of its " + n(s.dictated) + " words)";
        }
    }
    if (!k.added_greeting.empty()) {
        return "added a greeting (\"" + k.added_greeting + "\")";
    }
    if (k.added_at_ends > MAX_ADDED_AT_ENDS) {
        return "added " + n(k.added_at_ends) + " words at the ends";
    }
    if (static_cast<double>(k.added) > std::max(static_cast<double>(MAX_ADDED_WORDS),
                                                MAX_ADDED_SHARE * static_cast<double>(k.counted))) {
        return "added " + n(k.added) + " words";
    }
    return {};
}

}  // namespace

std::string kept_language_line(const Language& language) {
    const std::string name = language_name(language);
    return "\n- The dictation is in " + name + ". Write the cleaned text in " + name +
           ". Do NOT translate it into English or any other language; keep words of other "
           "languages (names, brands, terms) as they were said.";
}

std::string cleanup_system_message(const std::vector<std::string>& vocab,
                                   const Language& language) {
    std::string msg(CLEANUP_INSTRUCTIONS);
    if (language != ENGLISH) {
        msg += kept_language_line(language);
    }
    if (!vocab.empty()) {
        msg += "\n- Keep these names/emails/websites EXACTLY as written: ";
        const std::size_t n = std::min(vocab.size(), VOCAB_LINE_ENTRIES);
        for (std::size_t i = 0; i < n; ++i) {
            msg += (i ? ", " : "");
            msg += vocab[i];
        }
    }
    return msg;
}

int cleanup_token_limit(std::string_view raw) {
    const std::size_t words = count_words(raw);
    // floor(words * 2.5) without floating point: words * 5 / 2.
    const std::size_t limit = words * 5 / 2 + 32;
    return static_cast<int>(std::max<std::size_t>(64, std::min<std::size_t>(limit, 1 << 30)));
}

std::string tidy_answer(std::string_view answer) {
    std::string_view s = strip_space(answer);
    while (!s.empty() && s.front() == '"') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == '"') {
        s.remove_suffix(1);
    }
    return std::string(strip_space(s));
}

CheckedAnswer check_answer(std::string_view raw, std::string_view answer,
                           const Language& language) {
    CheckedAnswer out;
    out.text = tidy_answer(answer);
    if (out.text.empty()) {
        out.verdict = AnswerVerdict::empty;
    } else if (count_code_points(out.text) > 2 * count_code_points(raw) + 40) {
        out.verdict = AnswerVerdict::too_long;
    } else {
        out.reason = lost_dictation(kept_words(raw, out.text));
        if (!out.reason.empty()) {
            out.verdict = AnswerVerdict::lost_words;
        } else if (out.reason = other_language(raw, out.text, language); !out.reason.empty()) {
            out.verdict = AnswerVerdict::other_language;
        }
    }
    return out;
}

std::optional<std::string> usable_answer(std::string_view raw, std::string_view answer,
                                         const Language& language) {
    CheckedAnswer checked = check_answer(raw, answer, language);
    if (checked.verdict != AnswerVerdict::usable) {
        return std::nullopt;
    }
    return std::move(checked.text);
}

int cleaner_thread_count(std::optional<unsigned> processors) {
    const unsigned n = processors.value_or(0) == 0 ? 4 : *processors;
    return static_cast<int>(std::max(2u, n / 2));
}

void drop_cut_character(std::string& s) {
    std::size_t i = s.size();
    int back = 0;
    while (i > 0 && back < 4 && utf8::is_continuation(static_cast<unsigned char>(s[i - 1]))) {
        --i;
        ++back;
    }
    if (i == 0) {
        return;
    }
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const int need = static_cast<int>(utf8::length_from_lead(lead)) - 1;
    if (lead >= 0xC0 && back < need) {
        s.resize(i - 1);
    }
}

void drop_invalid_utf8(std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto d = utf8::decode(s, i, utf8::Check::strict);
        if (d.value != utf8::INVALID) {
            out.append(s, i, d.size);
        }
        i += d.size;
    }
    s = std::move(out);
}

std::size_t count_code_points(std::string_view s) {
    return utf8::count(s, LOOSE);
}

std::size_t count_words(std::string_view s) {
    std::size_t n = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto d = utf8::decode(s, i, LOOSE);
        i += d.size;
        const bool space = utf8::is_python_space(d.value);
        if (!space && !in_word) {
            ++n;
        }
        in_word = !space;
    }
    return n;
}

}  // namespace vocarra
