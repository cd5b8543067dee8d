// vocarra-cli: the text transforms, transcription and cleanup from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/platform/system.h"
#include "tools/cli/commands.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(int, char**);
    std::string_view help;
};

constexpr Command COMMANDS[] = {
    {"text", vocarra::cli::text, "JSON lines in, one JSON result line out per request"},
    {"transcribe", vocarra::cli::transcribe, "FILE.wav [--model PATH]: print the raw text"},
    {"clean", vocarra::cli::clean, "[--mode best|fast] TEXT: print the cleaned text"},
};

int usage() {
    std::fprintf(stderr, "usage: vocarra-cli COMMAND [ARGS]\n");
    for (const auto& c : COMMANDS) {
        std::fprintf(stderr, "  %-11s %.*s\n", std::string(c.name).c_str(),
                     static_cast<int>(c.help.size()), c.help.data());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vocarra::protect_standard_streams();
    vocarra::create_private_files();
    if (argc < 2) {
        return usage();
    }
    for (const auto& c : COMMANDS) {
        if (c.name == argv[1]) {
            return c.run(argc - 2, argv + 2);
        }
    }
    return usage();
}
