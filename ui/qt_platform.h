#pragma once

namespace vocarra {

// Picks Qt's platform plugin before the application object is made: the Wayland one where
// a compositor is named and there is no X server (Qt's own default would look for one),
// else Qt's own choice. A QT_QPA_PLATFORM the user set is kept.
void choose_qt_platform();
// Logs the platform Qt runs on ("wayland", "xcb", "windows"). After the application object.
void log_qt_platform();
// Whether the desktop is a Wayland one (WAYLAND_DISPLAY names its compositor), where no
// program sees the keys pressed in others' windows and a desktop shortcut that runs
// "vocarra --toggle" takes the hotkey's place.
bool wayland_session();
// Whether the windows are Wayland surfaces, which the desktop places and focuses itself.
bool on_wayland();

}  // namespace vocarra
