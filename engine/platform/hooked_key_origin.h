#pragma once

#include <cstdint>
#include <optional>

#include "engine/platform/key_dispatcher.h"

namespace vocarra {

// Which key events the Windows keyboard hook passes on. Kept free of <windows.h> so that
// the rule is tested on every platform; the Windows backend checks the constants against
// the system's own.

// The hook's flag for an event that did not come from a keyboard (LLKHF_INJECTED).
inline constexpr std::uint32_t INJECTED_KEY_FLAG = 0x10;
// Carried in dwExtraInfo by every key this program sends (the paste).
inline constexpr std::uintptr_t OWN_KEY_MARKER = 0x566F6361;  // "Voca"

// The origin of one hooked key event from its `flags` and `extra_info` (as the hook's
// KBDLLHOOKSTRUCT gives them), or nullopt for a key that another program injected, which
// the hook drops: only the user's own keys may start a recording. A keyboard's event is
// the user's whatever its extra info says; an injected one is ours only with our marker.
// Another program that copies the marker gains nothing, since our own keys start nothing.
constexpr std::optional<KeyOrigin> hooked_key_origin(std::uint32_t flags,
                                                     std::uintptr_t extra_info) {
    if ((flags & INJECTED_KEY_FLAG) == 0) {
        return KeyOrigin::Unknown;
    }
    if (extra_info == OWN_KEY_MARKER) {
        return KeyOrigin::Own;
    }
    return std::nullopt;
}

}  // namespace vocarra
