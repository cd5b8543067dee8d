#pragma once

#include <filesystem>
#include <memory>

#include "engine/platform/keyboard_hook.h"

namespace vocarra {

// The paste keys through the desktop's RemoteDesktop portal (GNOME, KDE Plasma), where the
// session bus offers it; null elsewhere (and on Windows). The returned keyboard sends its
// chords as key symbols through a portal session that asks for the keyboard alone, and
// everything else (the hotkey, the focused window's names) goes to `inner`. The session is
// asked for once, at the start, as a persistent grant: the restore token the desktop gives
// is kept in `token_file` (private) and handed back at the next start, so the user approves
// once. Until the desktop has started the session, a chord fails (KeyboardError), and the
// dictation stays in History. Made on the GUI thread, whose event loop carries the answers.
std::shared_ptr<KeyboardHook> portal_remote_keys(std::shared_ptr<KeyboardHook> inner,
                                                 std::filesystem::path token_file);

}  // namespace vocarra
