#include "app/engine_parts.h"

#include <memory>
#include <utility>

#include "engine/clock.h"
#include "engine/ducking/make_ducker.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/portaudio/portaudio_audio.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/clipboard_typist.h"
#include "engine/whisper/whisper_recogniser.h"
#include "text/cleaner/local_cleaner.h"
#include "ui/clipboard/qt_clipboard.h"
#include "ui/engine_link.h"

namespace vocarra {

std::filesystem::path duck_file_in(const std::filesystem::path& data_dir) {
    return data_dir / "lowered_sound.json";
}

EngineParts make_engine_parts(const std::filesystem::path& models_dir, PasteKeysSource paste_keys,
                              const std::filesystem::path& duck_file) {
    EngineParts parts;
    parts.audio_in = std::make_unique<PortAudioInput>();
    parts.audio_out = std::make_unique<PortAudioOutput>();
    if (!duck_file.empty()) {
        parts.ducker = make_sound_ducker(duck_file);
    }
    parts.recogniser_loader = std::make_unique<WhisperRecogniserLoader>(models_dir);
    parts.make_cleaner =
        [models_dir](CleanerStatusCallback status) -> std::unique_ptr<TextCleaner> {
        return std::make_unique<LocalCleaner>(std::move(status), models_dir, app_dir());
    };
    std::shared_ptr<KeyboardHook> keyboard = make_keyboard_hook();
    parts.typist = std::make_unique<ClipboardTypist>(std::make_shared<QtClipboard>(), keyboard,
                                                     TypingDelays{}, start_detached,
                                                     std::move(paste_keys), make_clipboard_owner());
    parts.keyboard = keyboard;
    parts.clock = std::make_unique<SystemClock>();
    return parts;
}

MicDevices list_mic_devices() {
    MicDevices out;
    out.devices = list_audio_devices();
    out.default_host_api = default_host_api().value_or(-1);
    return out;
}

AppOptions program_app_options(const Paths& paths) {
    AppOptions options;
    options.engine_factory = [models_dir = paths.MODELS_DIR,
                              duck_file = duck_file_in(paths.DATA_DIR)](Settings& settings,
                                                                        UiQueue& ui_queue) {
        // The settings outlive the engine that holds them.
        return make_engine(
            settings, ui_queue,
            make_engine_parts(
                models_dir, [&settings] { return settings.paste_keys(); }, duck_file));
    };
    options.list_mics = list_mic_devices;
    return options;
}

}  // namespace vocarra
