#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/platform/fake/fake_keyboard_hook.h"
#include "tests/support/engine_fakes.h"

namespace vocarra::test {

// A loaded engine on the fake keyboard, with `hotkey` (and any other `settings`).
struct KeyRig {
    std::shared_ptr<FakeKeyboardHook> keyboard = std::make_shared<FakeKeyboardHook>();
    std::unique_ptr<Rig> rig;

    explicit KeyRig(const std::string& hotkey, Json settings = Json::object()) {
        settings["hotkey"] = hotkey;
        rig = std::make_unique<Rig>(std::move(settings), keyboard);
        rig->load();
    }
    // Counts accepted taps through the posted "Listening"/"Transcribing" texts.
    int taps() {
        int n = 0;
        for (const auto& s : rig->states()) {
            n += (s == "Listening... tap again when done" || s == "Transcribing...") ? 1 : 0;
        }
        return n;
    }
};

}  // namespace vocarra::test
