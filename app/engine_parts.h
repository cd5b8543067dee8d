#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/paths.h"
#include "engine/engine.h"
#include "engine/typing/clipboard_typist.h"
#include "ui/app.h"
#include "ui/mic_devices.h"

namespace vocarra {

// The program's real parts, all created in this one place: PortAudio microphone and
// speakers, the speech-model loader and the local cleaner on `models_dir`, the clipboard
// typist (with the hand-set paste keys of `paste_keys`), the keyboard hook of this platform,
// or on a Wayland desktop with the shortcut portal the portal's, which proposes `hotkey()`
// as the trigger, and the sound ducker of this platform (keeping the lowered volumes in
// `duck_file` while lowered).
EngineParts make_engine_parts(const std::filesystem::path& models_dir,
                              PasteKeysSource paste_keys = {},
                              std::function<std::string()> hotkey = {},
                              const std::filesystem::path& duck_file = {});

// Where the volumes of the streams turned down are kept while they are, in `data_dir`.
std::filesystem::path duck_file_in(const std::filesystem::path& data_dir);

// PortAudio's device list. Whatever was gathered before a failure is returned.
MicDevices list_mic_devices();

// The window's collaborators for the program: the engine with the real parts on the
// models folder of `paths`, and PortAudio's microphone list (the dialogs are the UI's).
AppOptions program_app_options(const Paths& paths);

}  // namespace vocarra
