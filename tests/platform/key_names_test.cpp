#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/hotkey_combo.h"
#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"

namespace vocarra {
namespace {

using Names = std::vector<std::string>;

TEST(SplitKeyText, LowerCasesTrimsAndDropsEmptyPieces) {
    struct Case {
        std::string text;
        Names parts;
    } cases[] = {
        {"ctrl+alt", {"ctrl", "alt"}},
        {"CTRL + Alt ", {"ctrl", "alt"}},
        {"scroll lock", {"scroll lock"}},
        {"ctrl+alt+space", {"ctrl", "alt", "space"}},
        {"+", {}},
        {"", {}},
        {" ++f8+ ", {"f8"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_key_text(c.text), c.parts) << c.text;
    }
}

TEST(CanonicalKeyName, MapsAliasesAndKeepsOtherNames) {
    EXPECT_EQ(canonical_key_name("win"), "windows");
    EXPECT_EQ(canonical_key_name("Control"), "ctrl");
    EXPECT_EQ(canonical_key_name("return"), "enter");
    EXPECT_EQ(canonical_key_name("f8"), "f8");
    EXPECT_EQ(canonical_key_name("scroll lock"), "scroll lock");
    EXPECT_TRUE(is_modifier_name("windows"));
    EXPECT_FALSE(is_modifier_name("win"));  // callers canonicalise first
    EXPECT_FALSE(is_modifier_name("space"));
}

TEST(ParseKeyCombo, ReadsEachKeyWithItsCanonicalNameAndKind) {
    struct Key {
        std::string typed, name;
        bool modifier;
        bool operator==(const Key&) const = default;
    };
    struct Case {
        std::string text;
        std::vector<Key> keys;
        bool modifiers_only;
        std::set<std::string> modifiers;
    } cases[] = {
        {"ctrl+alt", {{"ctrl", "ctrl", true}, {"alt", "alt", true}}, true, {"ctrl", "alt"}},
        {"Win + Shift",
         {{"win", "windows", true}, {"shift", "shift", true}},
         true,
         {"windows", "shift"}},
        {"control+alt", {{"control", "ctrl", true}, {"alt", "alt", true}}, true, {"ctrl", "alt"}},
        {"ctrl+alt+space",
         {{"ctrl", "ctrl", true}, {"alt", "alt", true}, {"space", "space", false}},
         false,
         {"ctrl", "alt"}},
        {"F8", {{"f8", "f8", false}}, false, {}},
        {"alt gr+a", {{"alt gr", "alt gr", false}, {"a", "a", false}}, false, {}},
        {"left alt", {{"left alt", "alt", true}}, true, {"alt"}},
        {" + ", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const KeyCombo combo = parse_key_combo(c.text);
        std::vector<Key> keys;
        for (const ComboKey& k : combo.keys) {
            keys.push_back({k.typed, k.name, k.modifier});
        }
        EXPECT_TRUE(keys == c.keys);
        EXPECT_EQ(combo.modifiers_only(), c.modifiers_only);
        EXPECT_EQ(combo.modifiers(), c.modifiers);
    }
}

TEST(ParseKeyCombo, TextsWithoutKeysAreRejectedInTheWordsOfTheirUse) {
    struct Case {
        std::string text;
        std::function<void(const std::string&)> parse;
        std::string error;
    } cases[] = {
        {" + ", [](const std::string& t) { parse_chord(t); },
         "The key combination ' + ' names no key"},
        {"",
         [](const std::string& t) { make_hotkey_combo(t, [](auto&) { return std::vector{1}; }); },
         "The hotkey '' names no key"},
        {"ctrl+Blorp",
         [](const std::string& t) {
             make_hotkey_combo(t, [](const std::string& n) {
                 return n == "ctrl" ? std::vector{1} : std::vector<int>{};
             });
         },
         "Unknown key name 'blorp' in hotkey 'ctrl+Blorp'"},
    };
    for (const Case& c : cases) {
        try {
            c.parse(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const KeyboardError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    EXPECT_EQ(parse_chord("ctrl+V").keys.back().name, "v");
}

// Codes of a tiny keyboard: 1/2 ctrl, 3 alt, 4 shift, 5 space, 6 f8, 7 windows.
std::vector<int> tiny_codes(const std::string& name) {
    if (name == "ctrl")
        return {1, 2};
    if (name == "alt")
        return {3};
    if (name == "shift")
        return {4};
    if (name == "space")
        return {5};
    if (name == "f8")
        return {6};
    if (name == "windows")
        return {7};
    return {};
}

TEST(HotkeyCombo, RejectsUnknownNamesAndEmptyTexts) {
    try {
        make_hotkey_combo("ctrl+blorp", tiny_codes);
        FAIL() << "accepted an unknown key";
    } catch (const KeyboardError& e) {
        EXPECT_NE(std::string(e.what()).find("blorp"), std::string::npos) << e.what();
    }
    EXPECT_THROW(make_hotkey_combo(" + ", tiny_codes), KeyboardError);
    // "Win" names the windows key, and case does not matter.
    const HotkeyCombo win = make_hotkey_combo("Win+F8", tiny_codes);
    EXPECT_EQ(win.parts, (std::vector<std::vector<int>>{{7}, {6}}));
    EXPECT_EQ(win.modifiers, (std::set<std::string>{"windows"}));
}

TEST(HotkeyCombo, FiresOnTheCompletingKeyWithExactlyItsModifiers) {
    HotkeyCombo combo = make_hotkey_combo("ctrl+alt+space", tiny_codes);
    HotkeyCombo f8 = make_hotkey_combo("f8", tiny_codes);
    using Mods = std::set<std::string>;
    struct Case {
        const char* what;
        const HotkeyCombo* combo;
        int pressed;
        std::set<int> held;
        Mods mods;
        bool fires;
    } cases[] = {
        {"space with ctrl+alt", &combo, 5, {1, 3, 5}, {"ctrl", "alt"}, true},
        {"right ctrl counts as ctrl", &combo, 5, {2, 3, 5}, {"ctrl", "alt"}, true},
        {"alt completing after space", &combo, 3, {1, 5, 3}, {"ctrl", "alt"}, true},
        {"without alt", &combo, 5, {1, 5}, {"ctrl"}, false},
        {"with an extra shift", &combo, 5, {1, 3, 4, 5}, {"ctrl", "alt", "shift"}, false},
        {"f8 alone", &f8, 6, {6}, {}, true},
        {"ctrl+f8 is not f8", &f8, 6, {1, 6}, {"ctrl"}, false},
        {"another key while f8 is held", &f8, 5, {5, 6}, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completes(*c.combo, c.pressed, c.held, c.mods), c.fires) << c.what;
    }
}

TEST(WaitForModifiersReleased, ReturnsOnceReleasedAndGivesUpAfterTheLimit) {
    std::atomic<int> polls{0};
    auto released_after_three = [&](const std::string& name) {
        return name == "alt" && polls.fetch_add(1) < 3;
    };
    EXPECT_TRUE(wait_for_modifiers_released(released_after_three, std::chrono::seconds(5),
                                            std::chrono::milliseconds(1)));

    auto always_ctrl = [](const std::string& name) { return name == "ctrl"; };
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_for_modifiers_released(always_ctrl, std::chrono::milliseconds(30),
                                             std::chrono::milliseconds(1)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace vocarra
