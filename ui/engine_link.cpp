#include "ui/engine_link.h"

#include <atomic>
#include <stdexcept>

namespace vocarra {

namespace {

// Stands in while this build has no dictation engine: every tap says so.
class MissingEngine final : public EngineControl {
  public:
    explicit MissingEngine(UiQueue& q) : ui_(q) {}
    bool recording() const override { return false; }
    void toggle() override { ui_.put(StateMessage{"Still loading - one sec..."}); }
    void load_models() override {
        ui_.put(StateMessage{"Speech model failed: this build has no speech engine"});
    }
    void ensure_cleaner() override {}
    void install_hotkey() override {
        throw std::runtime_error("this build has no keyboard facility");
    }

  private:
    UiQueue& ui_;
};

}  // namespace

std::unique_ptr<EngineControl> make_engine(Settings& /*settings*/, UiQueue& ui_queue) {
    return std::make_unique<MissingEngine>(ui_queue);
}

}  // namespace vocarra
