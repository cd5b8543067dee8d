#pragma once

#include <filesystem>
#include <string>

namespace vocarra {

// Whether the desktop starts the program with the user's session. The answer is the
// entry itself, never a setting: on Linux the XDG autostart file
// ($XDG_CONFIG_HOME/autostart/<APP_ID>.desktop, ~/.config when unset) and on Windows the
// value named after the program under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
bool starts_with_session();

// Writes the entry (it starts `program` with HIDDEN_ARGUMENT) or removes it; removing an
// entry that is not there is no error. Throws std::runtime_error with the system's reason.
void set_starts_with_session(bool on, const std::filesystem::path& program);

}  // namespace vocarra
