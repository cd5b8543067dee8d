#include "core/command_line.h"

#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) {
            joined += a + " ";
        }
        EXPECT_EQ(read_command_line(c.args), c.expected) << joined;
    }
}

TEST(CommandLine, AnswersAreOneLineEach) {
    EXPECT_EQ(version_line(), "Vocarra " + std::string(APP_VERSION));
    for (const std::string& line : {version_line(), help_line()}) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_FALSE(line.empty());
    }
    EXPECT_NE(help_line().find("--version"), std::string::npos);
}

}  // namespace
}  // namespace vocarra
