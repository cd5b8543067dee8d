#include "core/command_line.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/constants.h"

namespace vocarra {
namespace {

TEST(CommandLine, TheFirstKnownArgumentDecides) {
    struct Case {
        std::vector<std::string> args;
        Launch expected;
    };
    const Case cases[] = {
        {{}, Launch::Window},
        {{"--version"}, Launch::Version},
        {{"--help"}, Launch::Help},
        {{"--hidden"}, Launch::Hidden},
        {{"--frobnicate", "-v", "version", "help"}, Launch::Window},  // unknown: ignored
        {{"--verbose", "--version"}, Launch::Version},
        {{"--help", "--version"}, Launch::Help},
        {{"--hidden", "--version"}, Launch::Hidden},
        {{"--VERSION", "--version=1"}, Launch::Window},  // only the exact words
        {{"--toggle"}, Launch::Toggle},
        {{"--start"}, Launch::Start},
        {{"--stop"}, Launch::Stop},
        {{"--cancel"}, Launch::Cancel},
        {{"--toggle", "--version"}, Launch::Toggle},
        {{"--TOGGLE", "toggle", "-t"}, Launch::Window},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) {
            joined += a + " ";
        }
        EXPECT_EQ(read_command_line(c.args), c.expected) << joined;
    }
}

TEST(CommandLine, OrdersGoByTheirWords) {
    const std::pair<Launch, Order> orders[] = {
        {Launch::Toggle, Order::Toggle},
        {Launch::Start, Order::Start},
        {Launch::Stop, Order::Stop},
        {Launch::Cancel, Order::Cancel},
    };
    for (const auto& [launch, order] : orders) {
        EXPECT_EQ(order_of(launch), order);
        EXPECT_EQ(order_from_word(order_word(order)), order) << order_word(order);
    }
    for (Launch none : {Launch::Window, Launch::Hidden, Launch::Version, Launch::Help}) {
        EXPECT_FALSE(order_of(none));
    }
    for (const char* word : {"", "show", "Toggle", "toggle\n", "toggle "}) {
        EXPECT_FALSE(order_from_word(word)) << word;
    }
}

TEST(CommandLine, AnswersAreOneLineEach) {
    EXPECT_EQ(version_line(), "Vocarra " + std::string(APP_VERSION));
    for (const std::string& line : {version_line(), help_line()}) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_FALSE(line.empty());
    }
    for (const char* arg : {"--version", "--toggle", "--start", "--stop", "--cancel"}) {
        EXPECT_NE(help_line().find(arg), std::string::npos) << arg;
    }
}

}  // namespace
}  // namespace vocarra
