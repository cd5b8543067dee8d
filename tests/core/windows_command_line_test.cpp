#include "core/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vocarra {
namespace {

// How the started program splits its command line after the program's name (the rules of
// CommandLineToArgvW and the C runtime): 2n backslashes and a quote give n backslashes and
// open or close a quoted part, 2n+1 and a quote give n and a literal quote, backslashes
// before anything else are literal; white space outside quotes ends an argument.
std::vector<std::wstring> split_arguments(const std::wstring& line) {
    std::vector<std::wstring> out;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) {
            ++i;
        }
        if (i == line.size()) {
            return out;
        }
        std::wstring arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == L'"') {
                arg.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    arg += L'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    arg += L'"';  // "" inside quotes: a literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, L'\\');
                if (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
                    arg += line[i++];
                }
            }
        }
        out.push_back(arg);
    }
}

TEST(WindowsCommandLine, QuotesOnlyWhereNeeded) {
    struct Case {
        std::wstring arg;
        std::wstring quoted;
    };
    const Case cases[] = {
        {L"speech", L"speech"},
        {L"C:\\users\\\u674e\u660e\\m.bin", L"C:\\users\\\u674e\u660e\\m.bin"},
        {L"", L"\"\""},
        {L"C:\\users\\Jos\u00e9 Garc\u00eda\\m.bin",
         L"\"C:\\users\\Jos\u00e9 Garc\u00eda\\m.bin\""},
        {L"C:\\a dir\\", L"\"C:\\a dir\\\\\""},  // the last backslash must not escape the quote
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},  // a backslash before a quote is doubled
        {L"tab\there", L"\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_windows_argument(c.arg), c.quoted);
    }
}

TEST(WindowsCommandLine, EveryArgumentReadsBackAsGiven) {
    const std::vector<std::wstring> args = {
        L"C:\\Program Files\\Vocarra\\vocarra-model-check.exe",
        L"speech",
        L"C:\\users\\\u0418\u0432\u0430\u043d\\AppData\\Roaming\\Vocarra\\models\\m.bin",
        L"C:\\a dir\\",
        L"C:\\two\\\\",
        L"",
        L"\"",
        L"\\\\server\\share with space\\\"q\\\\\"",
        L"  leading and trailing  ",
        L"new\nline",
    };
    const std::wstring line = windows_command_line(args);
    const std::vector<std::wstring> back = split_arguments(line);
    ASSERT_EQ(back.size(), args.size());
    for (std::size_t i = 1; i < args.size(); ++i) {
        EXPECT_EQ(back[i], args[i]) << i;
    }
    // The program's own name is read without escapes: quoting alone keeps it whole.
    EXPECT_EQ(line.substr(0, args[0].size() + 2), L"\"" + args[0] + L"\"");
}

}  // namespace
}  // namespace vocarra
