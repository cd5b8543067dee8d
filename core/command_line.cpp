#include "core/command_line.h"

#include "core/constants.h"

namespace vocarra {

namespace {

struct Argument {
    const char* text;
    Launch launch;
};

constexpr Argument ARGUMENTS[] = {
    {"--version", Launch::Version}, {"--help", Launch::Help},   {HIDDEN_ARGUMENT, Launch::Hidden},
    {"--toggle", Launch::Toggle},   {"--start", Launch::Start}, {"--stop", Launch::Stop},
    {"--cancel", Launch::Cancel},
};

struct OrderName {
    Order order;
    Launch launch;
    const char* word;
};

constexpr OrderName ORDERS[] = {
    {Order::Toggle, Launch::Toggle, "toggle"},
    {Order::Start, Launch::Start, "start"},
    {Order::Stop, Launch::Stop, "stop"},
    {Order::Cancel, Launch::Cancel, "cancel"},
};

}  // namespace

Launch read_command_line(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        for (const Argument& known : ARGUMENTS) {
            if (arg == known.text) {
                return known.launch;
            }
        }
    }
    return Launch::Window;
}

std::optional<Order> order_of(Launch launch) {
    for (const OrderName& o : ORDERS) {
        if (o.launch == launch) {
            return o.order;
        }
    }
    return std::nullopt;
}

const char* order_word(Order order) {
    for (const OrderName& o : ORDERS) {
        if (o.order == order) {
            return o.word;
        }
    }
    return "";
}

std::optional<Order> order_from_word(std::string_view word) {
    for (const OrderName& o : ORDERS) {
        if (word == o.word) {
            return o.order;
        }
    }
    return std::nullopt;
}

std::string version_line() {
    return std::string(APP_NAME) + " " + std::string(APP_VERSION);
}

std::string help_line() {
    return "Usage: vocarra [--version | --help | --toggle | --start | --stop | --cancel] - " +
           std::string(APP_NAME) +
           ", private voice typing: tap the hotkey (or run vocarra --toggle), speak, and the "
           "text is typed where the cursor is.";
}

}  // namespace vocarra
