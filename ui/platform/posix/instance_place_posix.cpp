#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cstdlib>
#include <string>

#include "ui/platform/instance_place.h"
#include "ui/platform/posix/private_folder.h"

namespace vocarra {

namespace fs = std::filesystem;

bool is_private_folder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

fs::path choose_instance_folder(const std::optional<fs::path>& runtime_dir,
                                const fs::path& temp_dir, const fs::path& data_dir) {
    if (runtime_dir && runtime_dir->is_absolute() && is_private_folder(*runtime_dir)) {
        return *runtime_dir;
    }
    const fs::path own = temp_dir / ("vocarra-" + std::to_string(::geteuid()));
    ::mkdir(own.c_str(), 0700);  // one that is there already is checked like a new one
    if (is_private_folder(own)) {
        return own;
    }
    return data_dir;
}

InstancePlace instance_place(const QString& name, const fs::path& data_dir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path folder = choose_instance_folder(
        runtime && *runtime ? std::optional<fs::path>(runtime) : std::nullopt,
        QDir::tempPath().toStdString(), data_dir);
    return {folder, QString::fromStdString((folder / (name.toStdString() + ".socket")).string())};
}

bool owned_by_another_user(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid();
}

}  // namespace vocarra
