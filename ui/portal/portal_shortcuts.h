#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/platform/keyboard_hook.h"

namespace vocarra {

// The hotkey through the desktop's GlobalShortcuts portal (KDE Plasma, GNOME 48+,
// Hyprland), where the session bus offers it; null elsewhere (and on Windows). The
// returned keyboard types with `keys` and takes its hotkey from the portal: the user's
// hotkey (`hotkey()`, read at each install) is proposed as the preferred trigger, the
// desktop may let the user choose another, and the shortcut's Activated and Deactivated
// arrive as the hotkey's press and release, so tap and hold work as with a hotkey of our
// own. Escape is not bound: a global Escape would be taken from every program
// ("vocarra --cancel" does its job). Made on the GUI thread, whose event loop
// carries the portal's signals; its callbacks run there.
std::shared_ptr<KeyboardHook> portal_shortcuts(std::shared_ptr<KeyboardHook> keys,
                                               std::function<std::string()> hotkey);

// Whether the session bus offers the GlobalShortcuts portal (asked once, then kept).
bool shortcut_portal_available();

// The portal's trigger text for a hotkey text: "ctrl+alt" -> "CTRL+ALT",
// "ctrl+shift+space" -> "CTRL+SHIFT+space", "windows+f8" -> "LOGO+F8".
std::string portal_trigger(const std::string& hotkey);

}  // namespace vocarra
