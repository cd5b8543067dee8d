#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A path and the UTF-8 text that names it, both ways. A path built from a plain std::string
// reads the bytes in the system's narrow code page on Windows (not UTF-8), and its string()
// writes that code page back: any path that names a file goes through these two instead.
namespace vocarra {

// The UTF-8 text of `path`, for the log, a message, a child's argument, or an engine that
// takes a UTF-8 file name.
std::string path_to_utf8(const std::filesystem::path& path);

// The path named by the UTF-8 text `text` (an argument, a setting, an environment value).
std::filesystem::path path_from_utf8(std::string_view text);

// `path` with `suffix` added to its file name ("model.bin" and ".part": "model.bin.part").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace vocarra
