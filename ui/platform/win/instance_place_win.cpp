#include "ui/platform/instance_place.h"

namespace vocarra {

InstancePlace instance_place(const QString& name, const std::filesystem::path& data_dir) {
    // The data folder lies in the user's own profile. Qt's local socket is a named pipe;
    // with QLocalServer::UserAccessOption only this user may open it, and the name holds
    // a digest of the user's name, so other users' copies never meet this one.
    return {data_dir, name};
}

bool owned_by_another_user(const std::filesystem::path&) {
    return false;  // the lock lies in the user's profile, which other users cannot write
}

}  // namespace vocarra
