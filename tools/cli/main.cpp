// vocarra-cli: the text transforms, transcription and cleanup from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/environment.h"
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
    // UTF-8 on every platform: file names the code page cannot spell arrive whole.
    std::vector<std::string> args = vocarra::program_arguments(argc, argv);
    std::vector<char*> words;
    for (auto& a : args) {
        words.push_back(a.data());
    }
    words.push_back(nullptr);
    if (args.size() < 2) {
        return usage();
    }
    for (const auto& c : COMMANDS) {
        if (c.name == args[1]) {
            return c.run(static_cast<int>(args.size()) - 2, words.data() + 2);
        }
    }
    return usage();
}
