#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/keyboard_hook.h"

namespace vocarra {

class WaylandLink;

// The keyboard of a wlroots desktop: synthetic chords through the virtual keyboard, and
// the focused window's program from the compositor's list of windows. Wayland shows no
// program the keys pressed in other programs' windows, so a hotkey cannot be installed
// here: the desktop's own shortcuts run "vocarra --toggle" instead (hook and add_hotkey
// throw KeyboardError saying so).
class WaylandKeys final : public KeyboardHook {
  public:
    explicit WaylandKeys(std::shared_ptr<WaylandLink> link);

    Handle hook(std::function<void(const KeyEvent&)> callback) override;
    void unhook(Handle h) override;
    Handle add_hotkey(const std::string& text, std::function<void()> callback) override;
    void remove_hotkey(Handle h) override;
    bool is_pressed(const std::string& name) override;
    void send(const std::string& chord) override;
    std::vector<std::string> focused_window_classes() override;

  private:
    std::shared_ptr<WaylandLink> link_;
};

// Where a key of a chord lies in an XKB keyboard map: its evdev code, and the modifier
// mask it sets when it is a modifier.
struct XkbKey {
    std::uint32_t code = 0;
    std::uint32_t mask = 0;
};
// The key carrying the canonical key name `name` ("ctrl", "shift", "v", "insert") on its
// first level in the keyboard map `keymap` (XKB text); throws KeyboardError when none does.
XkbKey find_xkb_key(const std::string& keymap, const std::string& name);

// What hook() and add_hotkey() say.
inline constexpr const char* NO_WAYLAND_HOTKEY =
    "Wayland shows no program the keys of others - bind vocarra --toggle in the desktop";

}  // namespace vocarra
