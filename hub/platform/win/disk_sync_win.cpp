#include <windows.h>

#include "hub/platform/disk_sync.h"

namespace vocarra {

bool sync_file_to_disk(const std::filesystem::path& path) {
    // FlushFileBuffers needs write access to the file.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = FlushFileBuffers(h) != 0;
    return CloseHandle(h) != 0 && flushed;
}

bool sync_folder_to_disk(const std::filesystem::path&) {
    // The file is moved into place with MOVEFILE_WRITE_THROUGH (replace_file), which
    // returns once the move is on the disk.
    return true;
}

}  // namespace vocarra
