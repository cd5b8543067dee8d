#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the program reads from the system it starts in, by the wide interfaces on Windows:
// there the narrow ones give the system's code page, which cannot spell a user name such
// as José, Иван or 李明, and a path read that way names no folder.
namespace vocarra {

// The value of the environment variable `name` as UTF-8 text; nullopt when it is not set
// (a variable set to nothing gives an empty text).
std::optional<std::string> environment_text(const char* name);

// The same for a variable that names a folder or file.
std::optional<std::filesystem::path> environment_path(const char* name);

// The user's home folder: HOME when set and not empty, else the system's own idea of it
// (USERPROFILE and the profile folder on Windows), else the current folder.
std::filesystem::path home_folder();

// std::fopen for a path of any name (_wfopen on Windows). Nullptr with errno set on failure.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode);

// The program's arguments as UTF-8 text, its own name first. On Windows they are read
// from the wide command line (the narrow `argv` holds the code page's bytes).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace vocarra
