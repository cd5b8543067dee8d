#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/key_dispatcher.h"

struct _XDisplay;

namespace vocarra {

// The key name of an X keysym as key events carry it: "ctrl", "alt", "shift", "windows",
// "space", "f1".."f24", "scroll lock", "enter", letters and digits, ... Left and right
// keys share one name. Absent for NoSymbol.
std::optional<std::string> x11_key_name(unsigned long keysym);

// The keyboard map of one X display, by key name.
class X11Keymap final : public KeyNames {
  public:
    // Reads the map of `display` (one round trip).
    static X11Keymap load(_XDisplay* display);

    // The name of a key code's first keysym, as raw key events report it.
    std::optional<std::string> name_of(int code) const override;
    // Every key code that carries the canonical name on any of its levels.
    std::vector<int> codes_of(const std::string& name) const override;
    // The key code to press for a name in a synthetic chord (one that carries it on its
    // first level when there is one); nullopt when no key carries it.
    std::optional<int> send_code(const std::string& name) const;

  private:
    int min_code_ = 0;
    std::vector<std::optional<std::string>> first_names_;  // by code - min_code_
    std::map<std::string, std::vector<int>> codes_;
};

}  // namespace vocarra
