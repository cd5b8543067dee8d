#include <cstdio>

#include "tools/cli/commands.h"

namespace vocarra::cli {

int clean(int, char**) {
    std::fprintf(stderr, "vocarra-cli clean: not available in this build\n");
    return 2;
}

}  // namespace vocarra::cli
