#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/settings.h"
#include "core/ui_message.h"

namespace vocarra {

// What the window asks of the dictation engine. The program hands in the real Engine
// (make_engine with the parts it wires up); window tests hand in a fake.
class EngineControl {
  public:
    virtual ~EngineControl() = default;
    virtual bool recording() const = 0;
    virtual void toggle() = 0;
    // The hotkey's press and release, told by something else that watches the keys.
    virtual void hotkey_down() = 0;
    virtual void hotkey_up() = 0;
    // Throws the running recording away, keeping its audio for use_cancelled().
    virtual void cancel() = 0;
    // Finishes the last cancelled recording after all.
    virtual void use_cancelled() = 0;
    // The microphone's level while recording (lock-free; for the indicator's timer).
    virtual MicLevel mic_level() const = 0;
    // The Settings page's meter: a stream on `device` feeding monitor_level() while no
    // recording runs. start_monitor throws the audio error when the device cannot open.
    virtual void start_monitor(std::optional<int> device) = 0;
    virtual void stop_monitor() = 0;
    virtual float monitor_level() const = 0;
    virtual void load_models() = 0;
    virtual void ensure_cleaner() = 0;
    // Throws the keyboard facility's error when it rejects the hotkey text.
    virtual void install_hotkey() = 0;
    // The start-up's install: a failure is logged and said on the state line, not raised.
    virtual void start_hotkey() = 0;
};

using EngineFactory = std::function<std::unique_ptr<EngineControl>(Settings&, UiQueue&)>;

struct EngineParts;

// The real Engine working with `parts`, behind the window's interface.
std::unique_ptr<EngineControl> make_engine(Settings& settings, UiQueue& ui_queue,
                                           EngineParts parts);

}  // namespace vocarra
