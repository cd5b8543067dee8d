/*
 * Stands in for the desktop shortcut portal on Windows: both factories ignore their arguments and
 * return null, so a caller has to cope with getting no hook.
 */
#include "ui/portal/portal_remote_keys.h"
#include "ui/portal/portal_shortcuts.h"

namespace vocarra {

std::shared_ptr<KeyboardHook> portal_shortcuts(std::shared_ptr<KeyboardHook>,
                                               std::function<std::string()>) {
    return nullptr;  // Windows has its own hotkey
}

std::shared_ptr<KeyboardHook> portal_remote_keys(std::shared_ptr<KeyboardHook>,
                                                 std::filesystem::path) {
    return nullptr;
}

bool shortcut_portal_available() {
    return false;
}

}  // namespace vocarra
