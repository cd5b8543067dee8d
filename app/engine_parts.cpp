#include "app/engine_parts.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "core/log.h"
#include "engine/clock.h"
#include "engine/ducking/make_ducker.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/portaudio/portaudio_audio.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/clipboard_typist.h"
#include "engine/typing/no_clipboard.h"
#include "engine/typing/session_typing.h"
#include "engine/whisper/whisper_recogniser.h"
#include "text/cleaner/local_cleaner.h"
#include "ui/clipboard/qt_clipboard.h"
#include "ui/engine_link.h"
#include "ui/portal/portal_remote_keys.h"
#include "ui/portal/portal_shortcuts.h"

namespace vocarra {

namespace {

// Where the desktop's grant to type (the remote desktop portal's restore token) is kept.
constexpr const char* REMOTE_GRANT_FILE = "remote_desktop_grant";

bool wayland_named() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name && *name;
}

// On a Wayland desktop that offers the shortcut portal, the hotkey comes through it;
// typing stays with `keys`.
std::shared_ptr<KeyboardHook> with_desktop_hotkey(const SessionFacts& facts,
                                                  std::shared_ptr<KeyboardHook> keys,
                                                  std::function<std::string()> hotkey) {
    if (!facts.wayland_display || !hotkey) {
        return keys;
    }
    std::shared_ptr<KeyboardHook> portal = portal_shortcuts(keys, std::move(hotkey));
    log(portal ? "Hotkey through the desktop's shortcut portal"
               : "The desktop offers no shortcut portal: bind vocarra --toggle to a key");
    return portal ? portal : keys;
}

}  // namespace

std::filesystem::path duck_file_in(const std::filesystem::path& data_dir) {
    return data_dir / "lowered_sound.json";
}

EngineParts make_engine_parts(const std::filesystem::path& models_dir, PasteKeysSource paste_keys,
                              std::function<std::string()> hotkey,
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
    // The session decides how dictations are typed: a wlroots desktop has a backend of its
    // own; elsewhere the platform's keyboard and clipboard owner with Qt's clipboard.
    SessionTyping session = open_session_typing();
    log("Desktop session:", describe_session(session.facts, session.way));
    if (session.keyboard) {
        std::shared_ptr<KeyboardHook> keyboard =
            with_desktop_hotkey(session.facts, session.keyboard, std::move(hotkey));
        parts.typist =
            std::make_unique<ClipboardTypist>(session.clipboard, keyboard, TypingDelays{},
                                              start_detached, std::move(paste_keys), session.owner);
        parts.keyboard = keyboard;
    } else if (session.way == TypingWay::Nothing) {
        // No keys reach any window here (the X11 keyboard has no display to send to): a
        // dictation is left on the compositor's clipboard where it offers data-control, else
        // in History alone (Qt's clipboard would take it without the compositor doing so).
        std::shared_ptr<KeyboardHook> keyboard =
            with_desktop_hotkey(session.facts, make_keyboard_hook(), std::move(hotkey));
        std::shared_ptr<Clipboard> clipboard =
            session.clipboard ? session.clipboard : std::make_shared<NoClipboard>();
        parts.typist =
            std::make_unique<ClipboardTypist>(clipboard, keyboard, TypingDelays{}, start_detached,
                                              std::move(paste_keys), session.owner);
        parts.keyboard = keyboard;
    } else {
        std::shared_ptr<KeyboardHook> keyboard = make_keyboard_hook();
        if (session.way == TypingWay::X11 && wayland_named()) {
            // GNOME or KDE: their portal types into native windows too (the X11 clipboard
            // reaches them through XWayland).
            if (std::shared_ptr<KeyboardHook> remote =
                    portal_remote_keys(keyboard, paths().DATA_DIR / REMOTE_GRANT_FILE)) {
                keyboard = remote;
            }
        }
        keyboard = with_desktop_hotkey(session.facts, keyboard, std::move(hotkey));
        parts.typist = std::make_unique<ClipboardTypist>(
            std::make_shared<QtClipboard>(), keyboard, TypingDelays{}, start_detached,
            std::move(paste_keys), make_clipboard_owner());
        parts.keyboard = keyboard;
    }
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
        return make_engine(settings, ui_queue,
                           make_engine_parts(
                               models_dir, [&settings] { return settings.paste_keys(); },
                               [&settings] { return settings.hotkey(); }, duck_file));
    };
    options.list_mics = list_mic_devices;
    return options;
}

}  // namespace vocarra
