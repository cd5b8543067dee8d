#include "ui/engine_link.h"

#include <utility>

#include "engine/engine.h"

namespace vocarra {

namespace {

class EngineHandle final : public EngineControl {
  public:
    EngineHandle(Settings& settings, UiQueue& ui_queue, EngineParts parts)
        : engine_(settings, ui_queue, std::move(parts)) {}
    bool recording() const override { return engine_.recording(); }
    void toggle() override { engine_.toggle(); }
    void hotkey_down() override { engine_.hotkey_down(); }
    void hotkey_up() override { engine_.hotkey_up(); }
    void cancel() override { engine_.cancel(); }
    void use_cancelled() override { engine_.use_cancelled(); }
    MicLevel mic_level() const override { return engine_.mic_level(); }
    void start_monitor(std::optional<int> device) override { engine_.start_monitor(device); }
    void stop_monitor() override { engine_.stop_monitor(); }
    float monitor_level() const override { return engine_.monitor_level(); }
    void load_models() override { engine_.load_models(); }
    void ensure_cleaner() override { engine_.ensure_cleaner(); }
    void install_hotkey() override { engine_.install_hotkey(); }
    void start_hotkey() override { engine_.start_hotkey(); }

  private:
    Engine engine_;
};

}  // namespace

std::unique_ptr<EngineControl> make_engine(Settings& settings, UiQueue& ui_queue,
                                           EngineParts parts) {
    return std::make_unique<EngineHandle>(settings, ui_queue, std::move(parts));
}

}  // namespace vocarra
