#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/audio.h"

namespace vocarra {

// The audio library's device list as the Settings page sees it (the program's wiring
// asks the audio library; tests hand in their own).
struct MicDevices {
    std::vector<AudioDevice> devices;  // in the library's order, index = position
    int default_host_api = -1;
};

// The microphone choices: first the system default (stored as null), then every device
// with input channels on the default host API.
struct MicChoices {
    std::vector<std::string> names;
    std::vector<std::optional<int>> ids;
};
MicChoices build_mic_choices(const MicDevices& devices, const std::string& default_name);

}  // namespace vocarra
