#pragma once

#include <memory>

#include "engine/typist.h"

namespace vocarra {

// The clipboard owner of this platform (X11: a selection owner of our own; Windows:
// delayed rendering), or nullptr where it cannot run (no X display). Without one, pastes
// are not confirmed and the old clipboard comes back after a fixed delay.
std::shared_ptr<ClipboardOwner> make_clipboard_owner();

}  // namespace vocarra
