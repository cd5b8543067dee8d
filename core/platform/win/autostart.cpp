// The value under the user's Run key, read and written with the registry's wide-character
// functions.
#include "core/platform/autostart.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "core/command_line.h"
#include "core/constants.h"

namespace vocarra {

namespace {

const wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring widen(const std::string& s) {
    std::wstring out;
    for (char c : s) {
        out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return out;
}

std::wstring value_name() {
    return widen(std::string(APP_NAME));
}

std::runtime_error registry_error(const char* what, LSTATUS status) {
    return std::runtime_error(std::string(what) + " the Run value (error " +
                              std::to_string(static_cast<long>(status)) + ")");
}

}  // namespace

bool starts_with_session() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS status =
        RegQueryValueExW(key, value_name().c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void set_starts_with_session(bool on, const std::filesystem::path& program) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        throw registry_error("Couldn't open the key of", status);
    }
    if (on) {
        const std::wstring command = L"\"" + program.wstring() + L"\" " + widen(HIDDEN_ARGUMENT);
        status = RegSetValueExW(key, value_name().c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, value_name().c_str());
        if (status == ERROR_FILE_NOT_FOUND) {
            status = ERROR_SUCCESS;
        }
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        throw registry_error(on ? "Couldn't write" : "Couldn't remove", status);
    }
}

}  // namespace vocarra
