#pragma once

#include <string>
#include <vector>

// The command line a Windows program is started with is one text, split into arguments by
// the started program (CommandLineToArgvW, the C runtime). These build it so that each
// argument reads back as it was given. Pure: the same on every platform, for the tests.
namespace vocarra {

// `arg` quoted when it holds white space or a quote (or is empty): inside the quotes a
// quote is escaped by a backslash, and backslashes are doubled only where they come
// before a quote (escaped or the closing one). Backslashes anywhere else stay single.
std::wstring quote_windows_argument(const std::wstring& arg);

// The arguments (the program first) quoted and joined by spaces.
std::wstring windows_command_line(const std::vector<std::wstring>& args);

}  // namespace vocarra
