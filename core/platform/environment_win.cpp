#include <windows.h>
// After windows.h. initguid.h first: FOLDERID_Profile is defined here, not taken from uuid.
#include <initguid.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cerrno>
#include <cwchar>
#include <system_error>

#include "core/platform/environment.h"
#include "core/platform/win/wide_text.h"

namespace vocarra {

namespace {

// Read from the process's own environment block, which is UTF-16: the C runtime's copy
// may have been made from the narrow one, with "?" where the code page had no letter.
std::optional<std::wstring> wide_environment(const char* name) {
    const std::wstring wname = wide_of(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::wstring();  // set to nothing
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminating zero when the buffer was short
    }
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
        out = std::filesystem::path(std::wstring(folder));
    }
    CoTaskMemFree(folder);
    return out;
}

}  // namespace

std::optional<std::string> environment_text(const char* name) {
    if (auto v = wide_environment(name)) {
        return utf8_of(v->data(), static_cast<int>(v->size()));
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    if (auto v = wide_environment(name)) {
        return std::filesystem::path(std::move(*v));
    }
    return std::nullopt;
}

std::filesystem::path home_folder() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto home = environment_path(name); home && !home->empty()) {
            return *home;
        }
    }
    if (auto profile = known_folder(FOLDERID_Profile)) {
        return *profile;
    }
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
    return _wfopen(path.c_str(), wide_of(mode).c_str());
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(utf8_of(wide[i], static_cast<int>(std::wcslen(wide[i]))));
    }
    LocalFree(wide);
    return out;
}

}  // namespace vocarra
