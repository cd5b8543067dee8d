#pragma once

#include <string_view>

#include "core/build_config.h"

namespace vocarra {

inline constexpr std::string_view APP_NAME = "Vocarra";
// The desktop's name for the program: its launcher, icon, metadata and autostart entry.
inline constexpr std::string_view APP_ID = "app.vocarra.Vocarra";
inline constexpr std::string_view APP_VERSION = VOCARRA_VERSION_TEXT;
inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int CHUNK_SECONDS = 8;
inline constexpr double MIN_SECONDS = 0.5;
inline constexpr std::size_t MAX_HISTORY = 300;
inline constexpr std::string_view FOOTER = VOCARRA_FOOTER_TEXT;
inline constexpr std::string_view SUPPORT_EMAIL = VOCARRA_SUPPORT_EMAIL_TEXT;

}  // namespace vocarra
