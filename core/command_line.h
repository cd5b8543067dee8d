#pragma once

#include <string>
#include <vector>

namespace vocarra {

// What a start of the program was asked to do. The window program takes no arguments of
// its own; it answers the two every packaged program answers, and its session-start entry
// asks for a start hidden in the tray. Any other argument is ignored.
enum class Launch {
    Window,   // the usual start
    Hidden,   // "--hidden": started with the session, hidden in the tray when there is one
    Version,  // "--version": print version_line() and end
    Help,     // "--help": print help_line() and end
};

// The first of --version, --help and --hidden among `args` (the program's name left out)
// decides; none of them is Launch::Window.
Launch read_command_line(const std::vector<std::string>& args);

// "Vocarra 2.3"
std::string version_line();
// One line naming the program and what it answers.
std::string help_line();

// The argument that asks for Launch::Hidden (written into the session-start entry).
inline constexpr const char* HIDDEN_ARGUMENT = "--hidden";

}  // namespace vocarra
