#include "core/private_folder.h"

#include <system_error>

#include "core/platform/system.h"

namespace vocarra {

namespace fs = std::filesystem;

int make_folder_private(const fs::path& folder) {
    std::error_code ec;
    int narrowed = make_private(folder, ec) ? 1 : 0;
    // The walk does not enter linked folders; make_private leaves links alone.
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code one;
        narrowed += make_private(it->path(), one) ? 1 : 0;
    }
    return narrowed;
}

}  // namespace vocarra
