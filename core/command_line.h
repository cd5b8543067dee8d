#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vocarra {

// What a start of the program was asked to do. The window program answers the two
// arguments every packaged program answers, its session-start entry asks for a start
// hidden in the tray, and four more hand an order to the copy that runs (what a desktop
// shortcut is bound to where the program cannot watch the keys itself). Any other
// argument is ignored.
enum class Launch {
    Window,   // the usual start
    Hidden,   // "--hidden": started with the session, hidden in the tray when there is one
    Version,  // "--version": print version_line() and end
    Help,     // "--help": print help_line() and end
    Toggle,   // "--toggle": the running copy acts as on a tap of the hotkey
    Start,    // "--start": as when the hotkey goes down
    Stop,     // "--stop": as when the hotkey is let go
    Cancel,   // "--cancel": as on Escape
};

// What a later start asks of the copy that runs, as the hotkey or Escape would.
enum class Order {
    Toggle,  // a tap: starts a recording, or stops the one that runs
    Start,   // the hotkey's press: a tap that, held, makes Stop end the recording
    Stop,    // the hotkey's release: ends a recording its Start began at least a hold ago
    Cancel,  // Escape: throws the running recording away
};

// The first of the arguments above among `args` (the program's name left out) decides;
// none of them is Launch::Window.
Launch read_command_line(const std::vector<std::string>& args);

// The order a launch hands to the running copy; none for the other launches.
std::optional<Order> order_of(Launch launch);
// The order's word on the single-instance socket ("toggle", "start", "stop", "cancel").
const char* order_word(Order order);
std::optional<Order> order_from_word(std::string_view word);

// "Vocarra 2.3"
std::string version_line();
// One line naming the program and what it answers.
std::string help_line();

// The argument that asks for Launch::Hidden (written into the session-start entry).
inline constexpr const char* HIDDEN_ARGUMENT = "--hidden";

}  // namespace vocarra
