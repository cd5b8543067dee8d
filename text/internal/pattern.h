#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/utf8.h"

typedef struct pcre2_real_code_8 pcre2_code_8;

namespace vocarra {

// One match of a Pattern: the whole match is group 0.
class MatchView {
  public:
    MatchView(std::string_view subject, const std::size_t* ovector, int pairs)
        : subject_(subject), ovector_(ovector), pairs_(pairs) {}
    // The text of group `i`; empty when the group did not take part.
    std::string_view group(int i) const;

  private:
    std::string_view subject_;
    const std::size_t* ovector_;
    int pairs_;
};

// A compiled PCRE2 pattern (UTF, Unicode properties, JIT when available). Compiled once and
// shared: matching is thread-safe. Every match is bounded by a match limit, so no subject
// can make a search run away.
class Pattern {
  public:
    enum class Case { SENSITIVE, INSENSITIVE };

    // Throws std::invalid_argument when the pattern does not compile.
    Pattern(std::string_view pattern, Case mode);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    Pattern(Pattern&& other) noexcept;
    Pattern& operator=(Pattern&&) = delete;

    // Replaces every match, scanning left to right; the scan goes on behind each match and
    // never looks at what `replace` wrote. `replace(match, out)` appends the replacement.
    // Returns nothing when a search fails with an error (match limit, bad subject).
    template <typename Replace>
    std::optional<std::string> replace_all(std::string_view subject, Replace&& replace) const;

    // The same with a fixed replacement text, inserted as written.
    std::optional<std::string> replace_all_literal(std::string_view subject,
                                                   std::string_view replacement) const {
        return replace_all(subject,
                           [&](const MatchView&, std::string& out) { out += replacement; });
    }

  private:
    struct Search;
    // One search from `offset`; >0: found (ovector filled), 0: no more matches, <0: error.
    int search(std::string_view subject, std::size_t offset, Search& state) const;
    struct EndSearch {
        void operator()(Search* state) const;
    };
    using SearchPtr = std::unique_ptr<Search, EndSearch>;
    SearchPtr begin_search() const;
    static const std::size_t* ovector(const Search* state);
    static int pairs(const Search* state);

    pcre2_code_8* code_ = nullptr;
};

template <typename Replace>
std::optional<std::string> Pattern::replace_all(std::string_view subject, Replace&& replace) const {
    SearchPtr state = begin_search();
    std::string out;
    std::size_t copied = 0;  // subject[0, copied) is in `out`
    std::size_t offset = 0;  // where the next search starts
    while (offset <= subject.size()) {
        const int rc = search(subject, offset, *state);
        if (rc == 0) {
            break;
        }
        if (rc < 0) {
            return std::nullopt;
        }
        const std::size_t* ov = ovector(state.get());
        const std::size_t start = ov[0];
        const std::size_t end = ov[1];
        out.append(subject, copied, start - copied);
        replace(MatchView(subject, ov, pairs(state.get())), out);
        copied = end;
        offset = end;
        if (end == start) {
            // An empty match: step over one character so the scan moves on.
            if (end >= subject.size()) {
                break;
            }
            std::size_t step = 1;
            while (end + step < subject.size() &&
                   utf8::is_continuation(static_cast<unsigned char>(subject[end + step]))) {
                ++step;
            }
            out.append(subject, end, step);
            copied = offset = end + step;
        }
    }
    out.append(subject, copied, std::string_view::npos);
    return out;
}

// Applies a pass in place; a pass whose search fails leaves the text as it was.
template <typename Replace>
void apply_pass(const Pattern& pattern, std::string& text, Replace&& replace) {
    if (auto result = pattern.replace_all(text, std::forward<Replace>(replace))) {
        text = std::move(*result);
    }
}

}  // namespace vocarra
