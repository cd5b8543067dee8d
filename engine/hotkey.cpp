// The façade's hotkey calls: the settings' hotkey installed, and the idle text.
#include <string>

#include "core/ascii.h"
#include "engine/engine.h"

namespace vocarra {

void Engine::install_hotkey() {
    hotkey_.install(std::string(ascii::trim(ascii::lower(settings_.hotkey()), ascii::is_c_space)));
}

void Engine::start_hotkey() noexcept {
    try {
        install_hotkey();
        return;
    } catch (...) {
        // Logged and kept for the idle text by the binding.
    }
    try {
        // The state line may already say to tap the hotkey; a recording, a finishing run
        // or a failed model load keeps its own text. No tap comes in between.
        recorder_.when_idle([this] {
            if (speech_.loaded() && finisher_.idle()) {
                status(EngineState::Idle, _idle_text());
            }
        });
    } catch (...) {
        // Only an allocation can fail here; the failure is in the log.
    }
}

std::string Engine::_idle_text() {
    const std::string key = ascii::upper(settings_.hotkey());
    if (const std::optional<std::string> error = hotkey_.error()) {
        return "Idle - hotkey " + key + " unavailable (" + *error + ") - use Talk";
    }
    return "Idle - tap " + key + " to talk";
}

}  // namespace vocarra
