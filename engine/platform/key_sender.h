#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vocarra {

// Synthetic key input into whichever window has the focus.
class KeySender {
  public:
    virtual ~KeySender() = default;
    virtual void send(const std::string& chord) = 0;  // "ctrl+v"; throws on failure
    // The names the focused window's program is known by (on X11 both parts of its
    // WM_CLASS; on Windows its window class and its program's file name without ".exe"),
    // so the paste can use the keys that window takes. Empty when unknown.
    virtual std::vector<std::string> focused_window_classes() { return {}; }
    // Which window has the focus, as a number that tells one window from another while
    // both exist; nothing when it cannot be told.
    virtual std::optional<std::uint64_t> focused_window() { return std::nullopt; }
};

}  // namespace vocarra
