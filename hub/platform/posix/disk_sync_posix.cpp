#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "hub/platform/disk_sync.h"

namespace vocarra {

namespace {

bool sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR) {
        rc = ::fsync(fd);
    }
    return ::close(fd) == 0 && rc == 0;
}

}  // namespace

bool sync_file_to_disk(const std::filesystem::path& path) {
    return sync_path(path, O_RDONLY);
}

bool sync_folder_to_disk(const std::filesystem::path& folder) {
    return sync_path(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace vocarra
