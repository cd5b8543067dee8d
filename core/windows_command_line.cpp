#include "core/windows_command_line.h"

namespace vocarra {

std::wstring quote_windows_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; before anything
        // else they are taken as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Before the closing quote: doubled, so that they do not escape it.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring windows_command_line(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) {
            line += L' ';
        }
        line += quote_windows_argument(a);
    }
    return line;
}

}  // namespace vocarra
