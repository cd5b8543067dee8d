/*
 * Sorts code points into writing systems by two constant range tables, and builds letter counts
 * and word lists on that. Both text functions decode from the front, advance by the decoded size
 * and ask `of` about each code point, so a change to a table shifts counts and word borders
 * together. Nothing is kept between calls.
 */
#include "text/internal/script.h"
#include "text/internal/unicode.h"

namespace vocarra::script {

namespace {

// Both ends are inclusive; a single character has `first` equal to `last`.
struct Range {
    char32_t first, last;
    Script script;
};

// Letter blocks in code-point order. The marks inside a block (the Greek question mark,
// the Devanagari dandas, the Arabic comma, ...) are listed first as not letters.
constexpr Range MARKS[] = {
    {0x00D7, 0x00D7, Script::NONE}, {0x00F7, 0x00F7, Script::NONE}, {0x037E, 0x037E, Script::NONE},
    {0x0387, 0x0387, Script::NONE}, {0x055A, 0x055F, Script::NONE}, {0x0589, 0x058A, Script::NONE},
    {0x05BE, 0x05BE, Script::NONE}, {0x05C0, 0x05C0, Script::NONE}, {0x05C3, 0x05C3, Script::NONE},
    {0x060C, 0x060D, Script::NONE}, {0x061B, 0x061F, Script::NONE}, {0x066A, 0x066D, Script::NONE},
    {0x06D4, 0x06D4, Script::NONE}, {0x0964, 0x0965, Script::NONE}, {0x0E5A, 0x0E5B, Script::NONE},
    {0x0F04, 0x0F14, Script::NONE}, {0x104A, 0x104F, Script::NONE}, {0x1361, 0x1368, Script::NONE},
    {0x17D4, 0x17DA, Script::NONE}, {0x30FB, 0x30FB, Script::NONE},
};

// The blocks do not overlap, so the first hit is the only one. Vowel signs inside a block, such as
// U+093E, count as its letters and so do not split a word.
constexpr Range BLOCKS[] = {
    {0x00AA, 0x00AA, Script::LATIN},    {0x00BA, 0x00BA, Script::LATIN},
    {0x00C0, 0x024F, Script::LATIN},    {0x0250, 0x02AF, Script::LATIN},
    {0x0370, 0x03FF, Script::GREEK},    {0x0400, 0x052F, Script::CYRILLIC},
    {0x0530, 0x058F, Script::ARMENIAN}, {0x0590, 0x05FF, Script::HEBREW},
    {0x0600, 0x06FF, Script::ARABIC},   {0x0750, 0x077F, Script::ARABIC},
    {0x0900, 0x0DFF, Script::INDIC},    {0x0E00, 0x0E7F, Script::THAI},
    {0x0E80, 0x0EFF, Script::LAO},      {0x0F00, 0x0FFF, Script::TIBETAN},
    {0x1000, 0x109F, Script::MYANMAR},  {0x10A0, 0x10FF, Script::GEORGIAN},
    {0x1100, 0x11FF, Script::HANGUL},   {0x1200, 0x139F, Script::ETHIOPIC},
    {0x1780, 0x17FF, Script::KHMER},    {0x1C80, 0x1C8F, Script::CYRILLIC},
    {0x1E00, 0x1EFF, Script::LATIN},    {0x1F00, 0x1FFF, Script::GREEK},
    {0x2C00, 0x2DDF, Script::OTHER},    {0x2DE0, 0x2DFF, Script::CYRILLIC},
    {0x3040, 0x30FF, Script::KANA},     {0x3130, 0x318F, Script::HANGUL},
    {0x31F0, 0x31FF, Script::KANA},     {0x3400, 0x4DBF, Script::HAN},
    {0x4E00, 0x9FFF, Script::HAN},      {0xA640, 0xA69F, Script::CYRILLIC},
    {0xA720, 0xA7FF, Script::LATIN},    {0xAC00, 0xD7AF, Script::HANGUL},
    {0xF900, 0xFAFF, Script::HAN},      {0xFB1D, 0xFB4F, Script::HEBREW},
    {0xFB50, 0xFDFF, Script::ARABIC},   {0xFE70, 0xFEFF, Script::ARABIC},
    {0xFF21, 0xFF3A, Script::LATIN},    {0xFF41, 0xFF5A, Script::LATIN},
    {0xFF66, 0xFF9F, Script::KANA},     {0x20000, 0x3FFFF, Script::HAN},
};

template <std::size_t N>
const Range* find(const Range (&ranges)[N], char32_t c) {
    for (const Range& r : ranges) {
        if (c >= r.first && c <= r.last) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

Script of(char32_t c) {
    // ASCII has to be settled here: BLOCKS starts at U+00AA, so "a" would otherwise end up as
    // NONE.
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? Script::LATIN : Script::NONE;
    }
    // Marks go before blocks because they lie inside them: U+060C is within the ARABIC range and
    // would count as a letter if BLOCKS were asked first.
    if (c == unicode::INVALID || find(MARKS, c)) {
        return Script::NONE;
    }
    const Range* r = find(BLOCKS, c);
    return r ? r->script : Script::NONE;
}

bool ends_sentences_with_period(Script s) {
    return s == Script::LATIN || s == Script::GREEK || s == Script::CYRILLIC;
}

// "Hi, мир" gives 2 for LATIN, 3 for CYRILLIC and a total of 5; an empty text gives zeros.
Letters letters(std::string_view text) {
    Letters out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = unicode::decode(text, pos);
        pos += cp.size;
        const Script s = of(cp.value);
        if (s != Script::NONE) {
            // `count` has a slot for each value up to OTHER, so OTHER must stay the last
            // enumerator for this index to be in range.
            ++out.count[static_cast<std::size_t>(s)];
            ++out.total;
        }
    }
    return out;
}

// `start` is the byte offset of the open word, or npos between words. In "L'été" the apostrophe at
// byte 1 closes "l", and the end at byte 7 closes "été", begun at byte 2.
std::vector<std::string> letter_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = std::string_view::npos;
    // Does nothing when no word is open, so several separators in a row add no empty words.
    const auto close = [&](std::size_t end) {
        if (start != std::string_view::npos) {
            out.push_back(unicode::to_lower(text.substr(start, end - start)));
            start = std::string_view::npos;
        }
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = unicode::decode(text, pos);
        // `of` gives NONE for these, so without this case an "e" followed by U+0301 would end its
        // word at the accent.
        const bool combining = cp.value >= 0x0300 && cp.value <= 0x036F;  // accents
        if (combining && start != std::string_view::npos) {
            // part of the word before
        } else if (of(cp.value) == Script::NONE) {
            close(pos);
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += cp.size;
    }
    // A word that runs to the end of the text meets no separator and is added here.
    close(text.size());
    return out;
}

}  // namespace vocarra::script
