// The UTF-8 and ASCII toolkit: how each kind of bad input reads under each check, the
// encoder, and the white-space sets that differ on purpose.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/utf8.h"

namespace vocarra {
namespace {

using utf8::Check;
using utf8::CodePoint;
using utf8::INVALID;

TEST(Utf8, DecodeTable) {
    struct Case {
        const char* name;
        std::string_view bytes;
        CodePoint strict;
        CodePoint shape_only;
    };
    const Case cases[] = {
        {"ASCII", "A", {'A', 1}, {'A', 1}},
        {"NUL", std::string_view("\0", 1), {0, 1}, {0, 1}},
        {"2 bytes", "\xC3\xA9", {0xE9, 2}, {0xE9, 2}},
        {"3 bytes", "\xE2\x82\xAC", {0x20AC, 3}, {0x20AC, 3}},
        {"4 bytes", "\xF0\x9F\x98\x80", {0x1F600, 4}, {0x1F600, 4}},
        {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4}, {0x10FFFF, 4}},
        {"a lone continuation byte", "\x80", {INVALID, 1}, {0x80, 1}},
        {"0xFF", "\xFF", {INVALID, 1}, {0xFF, 1}},
        {"a 5-byte lead", "\xF8\x88\x80\x80\x80", {INVALID, 1}, {0xF8, 1}},
        {"overlong 2 bytes", "\xC0\x80", {INVALID, 1}, {0, 2}},
        {"overlong 3 bytes", "\xE0\x80\xAF", {INVALID, 1}, {0x2F, 3}},
        {"overlong 4 bytes", "\xF0\x80\x80\xAF", {INVALID, 1}, {0x2F, 4}},
        {"a surrogate", "\xED\xA0\x80", {INVALID, 1}, {0xD800, 3}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {INVALID, 1}, {0x110000, 4}},
        {"truncated 3 bytes", "\xE4\xB8", {INVALID, 1}, {0xE4, 1}},
        {"truncated 4 bytes", "\xF0\x9F\x98", {INVALID, 1}, {0xF0, 1}},
        {"a lead before ASCII",
         "\xC3"
         "A",
         {INVALID, 1},
         {0xC3, 1}},
    };
    for (const auto& c : cases) {
        for (const auto check : {Check::strict, Check::shape_only}) {
            const CodePoint want = check == Check::strict ? c.strict : c.shape_only;
            const CodePoint got = utf8::decode(c.bytes, 0, check);
            EXPECT_EQ(got.value, want.value) << c.name;
            EXPECT_EQ(got.size, want.size) << c.name;
        }
    }
}

TEST(Utf8, AppendIsDecodedBack) {
    for (const char32_t c :
         {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
        std::string s;
        utf8::append(s, c);
        const CodePoint got = utf8::decode(s, 0);
        EXPECT_EQ(got.value, c);
        EXPECT_EQ(got.size, s.size());
        EXPECT_EQ(s.size(), utf8::length_from_lead(static_cast<unsigned char>(s[0])));
    }
}

TEST(Utf8, CountAndTrimFollowTheCheck) {
    // Overlong "/" and a stray 0x85 (NEL's value): a character and a space when read by
    // shape, three stray bytes when strict.
    const std::string_view odd = "\xC0\xAF\x85";
    EXPECT_EQ(utf8::count(odd, Check::strict), 3u);
    EXPECT_EQ(utf8::count(odd, Check::shape_only), 2u);
    EXPECT_EQ(utf8::trim(odd, utf8::is_python_space, Check::shape_only), "\xC0\xAF");
    EXPECT_EQ(utf8::trim(odd, utf8::is_python_space, Check::strict), odd);

    EXPECT_EQ(utf8::trim("\u3000\u00A0 x \xFF y\u2029\t", utf8::is_regex_space), "x \xFF y");
    EXPECT_EQ(utf8::trim(" \t ", utf8::is_regex_space), "");
}

TEST(Utf8, TheTwoWhiteSpaceSetsDifferOnlyWhereTheirModelsDo) {
    // Python counts the ASCII separators 0x1C-0x1F and not U+180E; PCRE2 the other way.
    for (char32_t c = 0; c < 0x3100; ++c) {
        const bool python_only = c >= 0x1C && c <= 0x1F;
        const bool regex_only = c == 0x180E;
        EXPECT_EQ(utf8::is_python_space(c), python_only || (utf8::is_regex_space(c) && !regex_only))
            << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(utf8::is_regex_space(c), regex_only || (utf8::is_python_space(c) && !python_only))
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Ascii, CaseAndWhiteSpace) {
    EXPECT_EQ(ascii::lower("Ctrl+ÄLT+Z"), "ctrl+Ält+z");  // UTF-8 bytes untouched
    EXPECT_EQ(ascii::upper("f9 + ß"), "F9 + ß");
    EXPECT_EQ(ascii::trim("\v\f x y \t\r\n", ascii::is_c_space), "x y");
    EXPECT_EQ(ascii::trim("\v\f x y \t\r\n", ascii::is_json_space), "\v\f x y");
    EXPECT_EQ(ascii::trim("\xC2\xA0x\xC2\xA0", ascii::is_c_space), "\xC2\xA0x\xC2\xA0");
    EXPECT_EQ(ascii::trim("   ", ascii::is_json_space), "");
}

}  // namespace
}  // namespace vocarra
