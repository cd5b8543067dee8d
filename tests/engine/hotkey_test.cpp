// Installing the global hotkey and the modifier-only watch, against the fake keyboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/key_rig.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Installs the hotkey named in the settings on a fake keyboard, presses keys and counts the
// toggles. install_hotkey() reads the setting when called, so a test changes the setting and
// installs again. Modifier-only texts are matched through the raw hook, others are registered as
// ordinary hotkeys next to it. start_hotkey() reports a failed install as a text or log line
// instead of throwing. Key presses end in the same debounced toggle as the button, so tests
// advance the clock between them; taps() counts since its previous call.
TEST(InstallHotkey, ModifierOnlyTextsGetARawHookOthersAnOrdinaryHotkey) {
    struct Case {
        std::string stored;
        bool raw_hook;
        std::string normalised;
    };
    // Normalising lowers the case and trims the ends but keeps inner spaces, as "ctrl + alt"
    // shows. One key that is not a modifier is enough for an ordinary hotkey; "+" and the empty
    // text name no key at all and count as modifier-only.
    const std::vector<Case> cases = {
        {"ctrl+alt", true, "ctrl+alt"},
        {"ctrl+shift", true, "ctrl+shift"},
        {"alt+shift", true, "alt+shift"},
        {"CTRL + Alt ", true, "ctrl + alt"},
        {"win+shift", true, "win+shift"},
        {"control+alt", true, "control+alt"},  // modifier names as the backends read them
        {"super+left shift", true, "super+left shift"},
        {"+", true, "+"},
        {"", true, ""},
        {"ctrl+space", false, "ctrl+space"},
        {"ctrl+alt+space", false, "ctrl+alt+space"},
        {"f8", false, "f8"},
        {"F9", false, "f9"},
        {"scroll lock", false, "scroll lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        KeyRig k(c.stored);
        k.rig->engine->install_hotkey();
        // The raw hook is always there: it sees Escape and the hotkey's release.
        EXPECT_EQ(k.keyboard->hook_count(), 1u);
        if (c.raw_hook) {
            EXPECT_THAT(k.keyboard->hotkey_texts(), IsEmpty());
        } else {
            EXPECT_THAT(k.keyboard->hotkey_texts(), ElementsAre(c.normalised));
        }
        EXPECT_EQ(k.rig->log_lines().back(), "Hotkey set: " + c.normalised);
    }
}

TEST(InstallHotkey, ReinstallReplacesTheOldOneOfEitherKind) {
    KeyRig k("f8");
    auto& engine = *k.rig->engine;
    engine.install_hotkey();
    engine.install_hotkey();  // unchanged text: removed and installed again
    EXPECT_THAT(k.keyboard->hotkey_texts(), ElementsAre("f8"));
    k.rig->settings.set("hotkey", "ctrl+alt");
    engine.install_hotkey();
    EXPECT_THAT(k.keyboard->hotkey_texts(), IsEmpty());
    // Still one: the old hook is removed with the old hotkey, otherwise each install would add
    // another and a key press would be seen twice.
    EXPECT_EQ(k.keyboard->hook_count(), 1u);
    k.rig->settings.set("hotkey", "f9");
    engine.install_hotkey();
    EXPECT_EQ(k.keyboard->hook_count(), 1u);
    EXPECT_THAT(k.keyboard->hotkey_texts(), ElementsAre("f9"));
}

TEST(InstallHotkey, ARejectedTextLeavesNoHotkey) {
    KeyRig k("f8");
    auto& engine = *k.rig->engine;
    engine.install_hotkey();
    k.rig->settings.set("hotkey", "ctrl+blorp");
    // The failure is both logged and thrown. There is no return to the earlier f8, and the raw
    // hook goes too, so a failed install leaves nothing half in place.
    EXPECT_THROW(engine.install_hotkey(), KeyboardError);
    EXPECT_THAT(k.keyboard->hotkey_texts(), IsEmpty());
    EXPECT_EQ(k.keyboard->hook_count(), 0u);
    EXPECT_EQ(k.rig->log_lines().back(),
              "Hotkey failed: Unknown key name 'blorp' in hotkey 'ctrl+blorp'");
    // A valid text works again.
    k.rig->settings.set("hotkey", "f8");
    engine.install_hotkey();
    EXPECT_THAT(k.keyboard->hotkey_texts(), ElementsAre("f8"));
}

TEST(InstallHotkey, TheEngineRemovesItsHookWhenDestroyed) {
    for (const std::string hotkey : {"ctrl+alt", "f8"}) {
        KeyRig k(hotkey);
        k.rig->engine->install_hotkey();
        // The keyboard outlives the engine here, so a hook left behind would call into a destroyed
        // object.
        k.rig->engine.reset();
        EXPECT_EQ(k.keyboard->hook_count(), 0u);
        EXPECT_THAT(k.keyboard->hotkey_texts(), IsEmpty());
    }
}

TEST(InstallHotkey, WithoutAKeyboardFacilityTheInstallFails) {
    Rig rig;
    // A plain Rig has no keyboard. The error type is the same as for a bad text, so a caller
    // handles both alike.
    EXPECT_THROW(rig.engine->install_hotkey(), KeyboardError);
}

TEST(StartHotkey, AFailureIsSaidWithTheTalkButtonAsTheWayIn) {
    // A KeyRig starts with the models loaded and no texts waiting, so the failure text is the only
    // one below.
    KeyRig k("ctrl+blorp");
    Rig& rig = *k.rig;
    rig.engine->start_hotkey();
    const std::string unavailable =
        "Idle - hotkey CTRL+BLORP unavailable (Unknown key name 'blorp' in hotkey "
        "'ctrl+blorp') - use Talk";
    EXPECT_THAT(rig.states(), ElementsAre(unavailable));
    EXPECT_EQ(rig.log_lines().back(),
              "Hotkey failed: Unknown key name 'blorp' in hotkey 'ctrl+blorp'");

    // The idle text keeps saying it (a new speech model) until a hotkey is set.
    rig.engine->load_models();
    EXPECT_EQ(rig.states().back(), unavailable);
    rig.settings.set("hotkey", "f8");
    // A successful install clears the remembered failure; the load after it then posts the
    // ordinary idle text.
    rig.engine->install_hotkey();
    rig.engine->load_models();
    EXPECT_EQ(rig.states().back(), "Idle - tap F8 to talk");
}

TEST(StartHotkey, OtherStatesKeepTheirText) {
    {
        SCOPED_TRACE("the hotkey is set");
        KeyRig k("ctrl+alt");
        k.rig->engine->start_hotkey();
        EXPECT_THAT(k.rig->states(), IsEmpty());
        EXPECT_EQ(k.rig->log_lines().back(), "Hotkey set: ctrl+alt");
    }
    {
        SCOPED_TRACE("the speech model failed: its text stands");
        Rig rig;
        rig.loader->errors["base.en"] = "model broken";
        rig.load();
        // The missing keyboard shows up only in the log, because the model failure matters more to
        // the user and stays on display.
        rig.engine->start_hotkey();
        EXPECT_THAT(rig.states(), IsEmpty());
        EXPECT_EQ(rig.log_lines().back(), "Hotkey failed: No keyboard facility available");
    }
    {
        SCOPED_TRACE("a recording runs: its text stands");
        KeyRig k("ctrl+blorp");
        k.rig->engine->toggle();
        k.rig->states();
        k.rig->engine->start_hotkey();
        EXPECT_THAT(k.rig->states(), IsEmpty());
        k.rig->tap_after(1.0);
        ASSERT_TRUE(k.rig->idle());
    }
}

TEST(OnKey, ModifierCombinationsToggleOnTheCompletingKeyDown) {
    struct Case {
        std::string hotkey;
        std::vector<std::string> presses;  // each key is held after its press
        int toggles;
    };
    // A toggle comes with each new modifier key-down while all required ones are held. With ctrl,
    // alt, shift, the alt press completes the pair and toggles once, and shift toggles again
    // because both are still down.
    const std::vector<Case> cases = {
        {"ctrl+alt", {"ctrl", "alt"}, 1},
        {"ctrl+alt", {"alt", "ctrl"}, 1},
        {"ctrl+alt", {"ctrl"}, 0},
        {"ctrl+alt", {"ctrl", "a", "alt"}, 1},
        {"ctrl+alt", {"ctrl", "alt", "shift"}, 2},  // an extra modifier toggles too
        {"ctrl+alt", {"ctrl", "alt", "x"}, 1},      // other keys never toggle
        {"win+shift", {"shift", "windows"}, 1},
        {"win+shift", {"windows", "shift"}, 1},
        {"+", {"a", "shift"}, 1},                 // nothing required: any modifier key-down
        {"alt+shift", {"left alt", "shift"}, 0},  // "left alt" is not the key "alt"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hotkey + " " + testing::PrintToString(c.presses));
        KeyRig k(c.hotkey);
        k.rig->engine->install_hotkey();
        for (const auto& key : c.presses) {
            // Otherwise the debounce would swallow a second toggle and the count could not show
            // it.
            k.rig->advance(1.0);  // past the debounce
            k.keyboard->press(key);
        }
        ASSERT_TRUE(k.rig->idle());
        EXPECT_EQ(k.taps(), c.toggles);
    }
}

TEST(OnKey, ReleasesUnnamedKeysAndRepeatsWithinTheDebounceDoNothing) {
    KeyRig k("ctrl+alt");
    k.rig->engine->install_hotkey();
    k.keyboard->press("ctrl");
    k.keyboard->press("alt");
    EXPECT_EQ(k.taps(), 1);
    k.keyboard->press_unnamed();
    k.keyboard->release("ctrl");
    // alt is still held, so this press completes the combination again and only the debounce
    // refuses it.
    k.keyboard->press("ctrl");  // a repeat 0 s later: inside the debounce
    EXPECT_EQ(k.taps(), 0);
    k.rig->advance(0.8);
    // The window is over by now, so it is the check for repeats that stops this one.
    k.keyboard->press("alt");  // a held key's repeat, also after the window: no tap
    ASSERT_TRUE(k.rig->idle());
    EXPECT_EQ(k.taps(), 0);
    EXPECT_TRUE(k.rig->engine->recording());
}

TEST(OnKey, AnOrdinaryHotkeyToggles) {
    KeyRig k("ctrl+space");
    k.rig->engine->install_hotkey();
    k.keyboard->press("ctrl");
    k.keyboard->press("space");
    EXPECT_EQ(k.taps(), 1);
    EXPECT_TRUE(k.rig->engine->recording());
    k.rig->advance(1.0);
    k.keyboard->tap("ctrl+space");
    EXPECT_FALSE(k.rig->engine->recording());
    ASSERT_TRUE(k.rig->idle());
}

TEST(OnKey, AnOrdinaryHotkeyFiresAsTheBackendsDispatchIt) {
    struct Case {
        std::string hotkey;
        std::vector<std::string> presses;  // each key is held after its press
        int toggles;
    };
    // Here the held modifiers have to match exactly, unlike the modifier-only case where an extra
    // one toggles again. In the repeat case the second f8 comes 1 s later, past the debounce, so
    // it is ignored as a repeat.
    const std::vector<Case> cases = {
        {"f8", {"f8"}, 1},
        {"f8", {"ctrl", "f8"}, 0},             // ctrl+f8 is not f8
        {"ctrl+f8", {"f8", "ctrl"}, 1},        // the completing key may be the modifier
        {"ctrl+f8", {"ctrl", "f8", "f8"}, 1},  // a held key's repeat fires nothing
        {"Win+F8", {"windows", "f8"}, 1},      // written names are read as key names
        {"control+space", {"ctrl", "space"}, 1},
        {"ctrl+alt+space", {"ctrl", "alt", "shift", "space"}, 0},  // an extra modifier
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hotkey + " " + testing::PrintToString(c.presses));
        KeyRig k(c.hotkey);
        k.rig->engine->install_hotkey();
        ASSERT_EQ(k.keyboard->hook_count(), 1u);  // Escape and the release
        for (const auto& key : c.presses) {
            k.rig->advance(1.0);  // past the debounce
            k.keyboard->press(key);
        }
        ASSERT_TRUE(k.rig->idle());
        EXPECT_EQ(k.taps(), c.toggles);
    }
}

}  // namespace
}  // namespace vocarra::test
