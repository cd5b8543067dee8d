// The clipboard's CF_DIB, read with the clipboard API itself.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "ui/clipboard/clipboard_bitmap.h"

namespace vocarra {

namespace {

// Another program may hold the clipboard open for a moment.
constexpr int OPEN_TRIES = 10;
constexpr DWORD OPEN_PAUSE_MS = 20;

}  // namespace

std::optional<std::string> clipboard_bitmap() {
    bool opened = false;
    for (int i = 0; i < OPEN_TRIES && !opened; ++i) {
        opened = OpenClipboard(nullptr) != 0;
        if (!opened) {
            Sleep(OPEN_PAUSE_MS);
        }
    }
    if (!opened) {
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    if (HANDLE data = GetClipboardData(CF_DIB)) {
        const SIZE_T size = GlobalSize(data);
        if (const void* p = GlobalLock(data)) {
            bytes.emplace(static_cast<const char*>(p), size);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

}  // namespace vocarra
