#include <gtest/gtest.h>

#include "ui/portal/portal_shortcuts.h"

namespace vocarra {
namespace {

// The user's hotkey as the portal's preferred trigger (the shortcuts spec's names).
TEST(PortalTrigger, HotkeysInThePortalsNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"ctrl+alt", "CTRL+ALT"},
        {"ctrl+shift+space", "CTRL+SHIFT+space"},
        {"win+f8", "LOGO+F8"},
        {"super+f12", "LOGO+F12"},
        {"alt+scroll lock", "ALT+Scroll_Lock"},
        {"ctrl+a", "CTRL+a"},
        {"ctrl+return", "CTRL+Return"},
        {"f8", "F8"},
    };
    for (const auto& [hotkey, trigger] : cases) {
        EXPECT_EQ(portal_trigger(hotkey), trigger) << hotkey;
    }
}

}  // namespace
}  // namespace vocarra
