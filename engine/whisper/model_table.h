#pragma once

#include <string>
#include <vector>

#include "hub/hub_client.h"

namespace vocarra {

// The speech models the settings can name, in the order the Settings page offers them.
const std::vector<std::string>& whisper_model_names();

// The hub file of the 8-bit whisper.cpp checkpoint for a settings name ("base.en" ->
// ggml-base.en-q8_0.bin). Throws std::invalid_argument naming the choices for an unknown
// name.
const HubFile& whisper_model_file(const std::string& name);

// The Silero voice-activity model in whisper.cpp's format.
const HubFile& vad_model_file();

}  // namespace vocarra
