// X11 selections carry images under their own targets, which the clipboard keeps byte for
// byte: there is no system bitmap to fall back on.
#include "ui/clipboard/clipboard_bitmap.h"

namespace vocarra {

std::optional<std::string> clipboard_bitmap() {
    return std::nullopt;
}

}  // namespace vocarra
