#include <cstdio>

#include "tools/cli/commands.h"

namespace vocarra::cli {

int transcribe(int, char**) {
    std::fprintf(stderr, "vocarra-cli transcribe: not available in this build\n");
    return 2;
}

}  // namespace vocarra::cli
