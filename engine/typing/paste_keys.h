#pragma once

#include <map>
#include <string>
#include <vector>

namespace vocarra {

// Hand-set paste keys: a window class (any letter case) to the chord to send, as
// {"xterm": "shift+insert"}. They win over the built-in table.
using PasteKeyOverrides = std::map<std::string, std::string>;

// The chord that pastes into a window of the given classes (on X11 both parts of
// WM_CLASS; on Windows the window class and the program's file name). A class matches
// in any letter case; the overrides are looked at first, then the built-in table
// (terminal emulators take ctrl+shift+v or shift+insert); anything else gets ctrl+v.
std::string paste_chord_for(const std::vector<std::string>& window_classes,
                            const PasteKeyOverrides& overrides = {});

// Whether `chord` may paste the PRIMARY selection rather than the clipboard: shift+insert,
// which X11 terminals (xterm, urxvt) bind to the selection, in any letter case. A paste
// with it offers the text on PRIMARY too.
bool chord_may_paste_primary(const std::string& chord);

}  // namespace vocarra
