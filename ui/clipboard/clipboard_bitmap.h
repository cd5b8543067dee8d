#pragma once

#include <optional>
#include <string>

namespace vocarra {

// The clipboard's bitmap as the system itself holds it, for when Qt cannot decode it: on
// Windows the bytes of CF_DIB (a BITMAPINFO and its pixels, what Qt's "DIB" image format
// reads); nullopt where the system has no such format, the clipboard holds none, or it
// cannot be opened. Called on the GUI thread.
std::optional<std::string> clipboard_bitmap();

}  // namespace vocarra
