#pragma once

#include <filesystem>

namespace vocarra {

// Waits until the bytes of the file at `path` are on the disk. False when the system
// cannot say so (the file cannot be opened or flushed).
bool sync_file_to_disk(const std::filesystem::path& path);

// Waits until the entries of `folder` (a file just renamed into it) are on the disk.
// False when the system cannot say so. Where a rename is made durable by the rename
// itself (Windows, MoveFileEx with write-through), there is nothing to wait for.
bool sync_folder_to_disk(const std::filesystem::path& folder);

}  // namespace vocarra
