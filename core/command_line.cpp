#include "core/command_line.h"

#include "core/constants.h"

namespace vocarra {

Launch read_command_line(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--version") {
            return Launch::Version;
        }
        if (arg == "--help") {
            return Launch::Help;
        }
        if (arg == HIDDEN_ARGUMENT) {
            return Launch::Hidden;
        }
    }
    return Launch::Window;
}

std::string version_line() {
    return std::string(APP_NAME) + " " + std::string(APP_VERSION);
}

std::string help_line() {
    return "Usage: vocarra [--version | --help] - " + std::string(APP_NAME) +
           ", private voice typing: tap the hotkey, speak, and the text is typed where the "
           "cursor is.";
}

}  // namespace vocarra
