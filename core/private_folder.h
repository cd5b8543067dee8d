#pragma once

#include <filesystem>

namespace vocarra {

// Narrows the folder and everything in it (symbolic links are neither followed nor
// changed) to its owner; returns how many files and folders had wider access. Errors
// are skipped: a file that cannot be narrowed is left as it is.
int make_folder_private(const std::filesystem::path& folder);

}  // namespace vocarra
