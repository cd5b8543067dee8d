#pragma once

#include <QString>
#include <filesystem>

namespace vocarra {

// Where the lock file and the local socket that keep one copy running live.
struct InstancePlace {
    std::filesystem::path folder;  // the lock file's folder: only this user can enter it
    QString server_name;           // what QLocalServer listens on and QLocalSocket reaches
};

// The place for the copies that share `name` (instance_name()). Linux: the user's runtime
// folder ($XDG_RUNTIME_DIR), else "vocarra-{uid}" in the temporary folder, else the data
// folder; the socket is a file beside the lock. Windows: the data folder (in the user's
// profile) for the lock; the socket is a named pipe of that name, which Qt opens to this
// user alone.
InstancePlace instance_place(const QString& name, const std::filesystem::path& data_dir);

// Whether the file at `path` belongs to another user (never so where files have no owner
// the program could tell apart).
bool owned_by_another_user(const std::filesystem::path& path);

}  // namespace vocarra
