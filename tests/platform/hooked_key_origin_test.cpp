#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/hooked_key_origin.h"
#include "engine/platform/key_dispatcher.h"

namespace vocarra {
namespace {

// The hook's other flags, as Windows defines them.
constexpr std::uint32_t EXTENDED = 0x01;
constexpr std::uint32_t LOWER_IL_INJECTED = 0x02;
constexpr std::uint32_t ALT_DOWN = 0x20;
constexpr std::uint32_t UP = 0x80;
constexpr std::uint32_t INJECTED = INJECTED_KEY_FLAG;

TEST(HookedKeyOrigin, OnlyTheUsersKeysAndOurOwnArePassedOn) {
    const std::uintptr_t high_bit = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uintptr_t extra_info;
        std::optional<KeyOrigin> origin;
    };
    const std::vector<Case> cases = {
        {"a key pressed", 0, 0, KeyOrigin::Unknown},
        {"an extended key let go with alt held", EXTENDED | ALT_DOWN | UP, 0, KeyOrigin::Unknown},
        {"a keyboard driver's extra info", 0, 0x1234, KeyOrigin::Unknown},
        {"a keyboard's key that happens to carry our marker", 0, OWN_KEY_MARKER,
         KeyOrigin::Unknown},
        {"our paste's key", INJECTED, OWN_KEY_MARKER, KeyOrigin::Own},
        {"our paste's key let go", INJECTED | UP, OWN_KEY_MARKER, KeyOrigin::Own},
        {"our paste's extended key", INJECTED | EXTENDED, OWN_KEY_MARKER, KeyOrigin::Own},
        {"another program's key", INJECTED, 0, std::nullopt},
        {"another program's key let go", INJECTED | UP, 0, std::nullopt},
        {"a key from a lower integrity level", INJECTED | LOWER_IL_INJECTED, 0, std::nullopt},
        {"another program's own marker", INJECTED, OWN_KEY_MARKER + 1, std::nullopt},
        {"our marker in a wider value", INJECTED, high_bit | OWN_KEY_MARKER, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hooked_key_origin(c.flags, c.extra_info), c.origin);
    }
}

// 1 ctrl, 2 alt, 3 v.
class ThreeKeys final : public KeyNames {
  public:
    std::optional<std::string> name_of(int code) const override {
        switch (code) {
            case 1:
                return "ctrl";
            case 2:
                return "alt";
            case 3:
                return "v";
            default:
                return std::nullopt;
        }
    }
    std::vector<int> codes_of(const std::string& name) const override {
        for (int c = 1; c <= 3; ++c) {
            if (name_of(c) == name) {
                return {c};
            }
        }
        return {};
    }
};

// The hook as the Windows backend runs it: each event through the filter, then to the
// dispatcher with the ctrl+alt hotkey.
class FilteredHotkey : public ::testing::Test {
  protected:
    KeyDispatcher dispatcher{std::make_shared<ThreeKeys>()};
    int fired = 0;

    void SetUp() override {
        dispatcher.bind_to_current_thread();
        dispatcher.add_hotkey("ctrl+alt", [this] { ++fired; });
    }
    void hooked(int code, bool down, std::uint32_t flags, std::uintptr_t extra_info = 0) {
        if (const std::optional<KeyOrigin> origin = hooked_key_origin(flags, extra_info)) {
            dispatcher.key_event(code, down, false, *origin);
        }
    }
    void press_and_release(std::uint32_t flags, std::uintptr_t extra_info = 0) {
        hooked(1, true, flags, extra_info);
        hooked(2, true, flags, extra_info);
        hooked(2, false, flags | UP, extra_info);
        hooked(1, false, flags | UP, extra_info);
    }
};

TEST_F(FilteredHotkey, AnotherProgramsKeysNeverStartARecording) {
    press_and_release(INJECTED);
    EXPECT_EQ(fired, 0) << "another program pressed the hotkey";
    EXPECT_FALSE(dispatcher.held_any({1, 2})) << "its keys are not held";

    // Nor do they complete the user's half of the hotkey.
    hooked(1, true, 0);
    hooked(2, true, INJECTED);
    EXPECT_EQ(fired, 0) << "the user's ctrl with another program's alt";
    hooked(1, false, UP);

    press_and_release(0);
    EXPECT_EQ(fired, 1) << "the user's own ctrl+alt";
}

TEST_F(FilteredHotkey, OurPasteIsSeenAsOursAsBefore) {
    // ctrl+v sent by the paste: it fires nothing but still moves the held keys, so the
    // user's alt after it does not make a ctrl+alt.
    hooked(1, true, INJECTED, OWN_KEY_MARKER);
    EXPECT_TRUE(dispatcher.held_any({1}));
    hooked(3, true, INJECTED, OWN_KEY_MARKER);
    hooked(3, false, INJECTED | UP, OWN_KEY_MARKER);
    hooked(1, false, INJECTED | UP, OWN_KEY_MARKER);
    EXPECT_FALSE(dispatcher.held_any({1, 3}));
    hooked(2, true, 0);
    hooked(2, false, UP);
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace vocarra
