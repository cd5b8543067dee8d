#include <cstdio>

#include "tools/cli/commands.h"

namespace vocarra::cli {

int text(int, char**) {
    std::fprintf(stderr, "vocarra-cli text: not available in this build\n");
    return 2;
}

}  // namespace vocarra::cli
