#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "engine/platform/win/win_key_names.h"

namespace vocarra {

std::optional<std::string> vk_key_name(int vk) {
    switch (vk) {
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            return "ctrl";
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            return "alt";
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            return "shift";
        case VK_LWIN:
        case VK_RWIN:
            return "windows";
        case VK_SPACE:
            return "space";
        case VK_RETURN:
            return "enter";
        case VK_ESCAPE:
            return "esc";
        case VK_BACK:
            return "backspace";
        case VK_TAB:
            return "tab";
        case VK_CAPITAL:
            return "caps lock";
        case VK_SCROLL:
            return "scroll lock";
        case VK_NUMLOCK:
            return "num lock";
        case VK_SNAPSHOT:
            return "print screen";
        case VK_PAUSE:
            return "pause";
        case VK_INSERT:
            return "insert";
        case VK_DELETE:
            return "delete";
        case VK_HOME:
            return "home";
        case VK_END:
            return "end";
        case VK_PRIOR:
            return "page up";
        case VK_NEXT:
            return "page down";
        case VK_LEFT:
            return "left";
        case VK_RIGHT:
            return "right";
        case VK_UP:
            return "up";
        case VK_DOWN:
            return "down";
        case VK_APPS:
            return "menu";
        case VK_ADD:
            return "plus";
        case VK_OEM_PLUS:
            return "=";
        case VK_OEM_MINUS:
            return "-";
        case VK_OEM_COMMA:
            return ",";
        case VK_OEM_PERIOD:
            return ".";
        case VK_OEM_1:
            return ";";
        case VK_OEM_2:
            return "/";
        case VK_OEM_3:
            return "`";
        case VK_OEM_4:
            return "[";
        case VK_OEM_5:
            return "\\";
        case VK_OEM_6:
            return "]";
        case VK_OEM_7:
            return "'";
        default:
            break;
    }
    if (vk >= 'A' && vk <= 'Z') {
        return std::string(1, static_cast<char>(vk - 'A' + 'a'));
    }
    if (vk >= '0' && vk <= '9') {
        return std::string(1, static_cast<char>(vk));
    }
    if (vk >= VK_F1 && vk <= VK_F24) {
        return "f" + std::to_string(vk - VK_F1 + 1);
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        return "kp " + std::to_string(vk - VK_NUMPAD0);
    }
    return std::nullopt;
}

std::vector<int> WinKeyNames::codes_of(const std::string& name) const {
    std::vector<int> codes;
    for (int vk = 1; vk < 255; ++vk) {
        if (vk_key_name(vk) == name) {
            codes.push_back(vk);
        }
    }
    return codes;
}

std::optional<int> WinKeyNames::send_code(const std::string& name) const {
    if (name == "ctrl")
        return VK_CONTROL;
    if (name == "alt")
        return VK_MENU;
    if (name == "shift")
        return VK_SHIFT;
    if (name == "windows")
        return VK_LWIN;
    std::vector<int> codes = codes_of(name);
    if (codes.empty()) {
        return std::nullopt;
    }
    return codes.front();
}

}  // namespace vocarra
