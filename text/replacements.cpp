// The corrections list, applied entry by entry in list order.
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "text/internal/pattern.h"
#include "text/internal/unicode.h"
#include "text/text.h"

namespace vocarra {
namespace {

// `heard` as a pattern that matches its characters literally, case-insensitively, where
// neither neighbour is a word character.
std::string literal_pattern(std::string_view heard) {
    std::string pattern = "(?<!\\w)";
    for (char c : heard) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum =
            (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (u < 0x80 && !alnum) {
            pattern += '\\';  // any escaped ASCII punctuation or space stands for itself
        }
        pattern += c;
    }
    return pattern + "(?!\\w)";
}

// Compiled patterns by heard. The corrections list changes rarely and is applied twice per
// dictation, so each heard is compiled once; nullptr marks a heard that does not compile.
std::shared_ptr<const Pattern> pattern_for(std::string_view heard) {
    constexpr std::size_t MAX_CACHED = 2048;
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const Pattern>> cache;
    std::string key(heard);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) {
            return it->second;
        }
    }
    std::shared_ptr<const Pattern> pattern;
    try {
        pattern =
            std::make_shared<const Pattern>(literal_pattern(heard), Pattern::Case::INSENSITIVE);
    } catch (const std::invalid_argument&) {
    }
    std::lock_guard lock(mutex);
    if (cache.size() >= MAX_CACHED) {
        cache.clear();
    }
    cache.emplace(std::move(key), pattern);
    return pattern;
}

// A text the corrections have grown beyond this many times its dictated length (with a
// floor for short texts) means a list whose entries feed each other; the entry that would
// grow it further is skipped instead of letting the text explode.
constexpr std::size_t GROWTH_LIMIT = 8;
constexpr std::size_t MIN_LIMIT_BYTES = 64 * 1024;

struct TooLong {};

}  // namespace

std::string apply_replacements(std::string_view text,
                               const std::vector<Replacement>& replacements) {
    std::string t(text);
    const std::size_t limit = std::max(text.size() * GROWTH_LIMIT, MIN_LIMIT_BYTES);
    for (const auto& entry : replacements) {
        const auto heard = unicode::trim(entry.heard);
        if (heard.empty()) {
            continue;
        }
        try {
            const auto pattern = pattern_for(heard);
            if (!pattern) {
                continue;  // an entry that cannot be used (not UTF-8, say) is skipped
            }
            auto result = pattern->replace_all(t, [&](const auto&, std::string& out) {
                if (out.size() + entry.typed.size() > limit) {
                    throw TooLong{};
                }
                out += entry.typed;
            });
            if (result && result->size() <= limit) {
                t = std::move(*result);
            }
        } catch (const TooLong&) {
            // This entry would grow the text without bound: skipped.
        } catch (const std::exception&) {
            // Out of memory while handling one entry: that entry is skipped.
        }
    }
    return t;
}

}  // namespace vocarra
