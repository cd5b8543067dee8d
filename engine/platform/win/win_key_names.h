#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/platform/key_dispatcher.h"

namespace vocarra {

// The key name of a Windows virtual-key code: "ctrl", "alt", "shift", "windows" (left,
// right and generic keys alike), "space", "f1".."f24", "scroll lock", "enter", letters,
// digits, ... Absent for a code without a name.
std::optional<std::string> vk_key_name(int vk);

// Names of virtual-key codes; the same on every keyboard layout.
class WinKeyNames final : public KeyNames {
  public:
    std::optional<std::string> name_of(int code) const override { return vk_key_name(code); }
    std::vector<int> codes_of(const std::string& name) const override;
    // The code to send for a name: the generic code of a modifier, else the first code.
    std::optional<int> send_code(const std::string& name) const;
};

}  // namespace vocarra
