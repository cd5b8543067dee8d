#include "ui/engine_link.h"

#include "core/paths.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/portaudio/portaudio_audio.h"
#include "engine/typing/clipboard_typist.h"
#include "engine/whisper/whisper_recogniser.h"
#include "text/cleaner/local_cleaner.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {

namespace {

class EngineHandle final : public EngineControl {
  public:
    EngineHandle(Settings& settings, UiQueue& ui_queue, EngineParts parts)
        : engine_(settings, ui_queue, std::move(parts)) {}
    bool recording() const override { return engine_.recording(); }
    void toggle() override { engine_.toggle(); }
    void load_models() override { engine_.load_models(); }
    void ensure_cleaner() override { engine_.ensure_cleaner(); }
    void install_hotkey() override { engine_.install_hotkey(); }
    void start_hotkey() override { engine_.start_hotkey(); }

  private:
    Engine engine_;
};

}  // namespace

EngineParts make_engine_parts() {
    EngineParts parts;
    parts.audio_in = std::make_unique<PortAudioInput>();
    parts.audio_out = std::make_unique<PortAudioOutput>();
    parts.recogniser_loader = std::make_unique<WhisperRecogniserLoader>();
    parts.make_cleaner = [](CleanerStatusCallback status) -> std::unique_ptr<TextCleaner> {
        return std::make_unique<LocalCleaner>(std::move(status), paths().MODELS_DIR, app_dir());
    };
    std::shared_ptr<KeyboardHook> keyboard = make_keyboard_hook();
    parts.typist = std::make_unique<ClipboardTypist>(std::make_shared<QtClipboard>(), keyboard);
    parts.keyboard = keyboard;
    parts.clock = std::make_unique<SystemClock>();
    return parts;
}

std::unique_ptr<EngineControl> make_engine(Settings& settings, UiQueue& ui_queue) {
    return std::make_unique<EngineHandle>(settings, ui_queue, make_engine_parts());
}

}  // namespace vocarra
