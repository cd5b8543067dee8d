#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/path_text.h"
#include "core/platform/system.h"

namespace vocarra {

std::filesystem::path executable_path() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            return {};
        }
        if (n < buf.size()) {
            return std::filesystem::path(std::wstring(buf.data(), n));
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, DWORD err) {
    throw std::runtime_error(what + " " + path_to_utf8(path) + ": " +
                             std::system_category().message(static_cast<int>(err)));
}

}  // namespace

void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail("cannot open", path, GetLastError());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
            const DWORD err = GetLastError();
            CloseHandle(h);
            fail("cannot write", path, err);
        }
        done += n;
    }
    if (!FlushFileBuffers(h)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        fail("cannot write", path, err);
    }
    if (!CloseHandle(h)) {
        fail("cannot write", path, GetLastError());
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through: the call returns once the move is on the disk, as the file's own
    // bytes are (write_file_to_disk).
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::filesystem::filesystem_error(
            "cannot replace", from, to,
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
}

}  // namespace vocarra

namespace vocarra {

std::tm local_time(std::time_t t) {
    std::tm out{};
    localtime_s(&out, &t);
    return out;
}

void protect_standard_streams() {
    // A program started without a console (a GUI program, or from a launcher) has no
    // valid standard handles: the streams then go to the null device.
    const struct {
        DWORD handle;
        std::FILE* stream;
        const char* mode;
    } streams[] = {
        {STD_INPUT_HANDLE, stdin, "r"},
        {STD_OUTPUT_HANDLE, stdout, "w"},
        {STD_ERROR_HANDLE, stderr, "w"},
    };
    for (const auto& s : streams) {
        const HANDLE h = GetStdHandle(s.handle);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) {
            std::FILE* ignored = nullptr;
            freopen_s(&ignored, "NUL", s.mode, s.stream);
        }
    }
}

}  // namespace vocarra

namespace vocarra {

void create_private_files() {
    // New files inherit the ACL of %APPDATA%, inside the user's profile.
}

bool make_private(const std::filesystem::path& /*path*/, std::error_code& ec) {
    ec.clear();
    return false;  // the inherited ACL is left as it is
}

bool standard_output_is_terminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool append_to_file(const std::filesystem::path& path, std::string_view bytes) noexcept {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD n = 0;
    const bool ok = bytes.size() <= 0x7FFFFFFF &&
                    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
                    n == bytes.size();
    return CloseHandle(h) && ok;
}

}  // namespace vocarra
