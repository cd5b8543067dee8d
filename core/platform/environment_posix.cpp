#include <cstdlib>
#include <system_error>

#include "core/platform/environment.h"

namespace vocarra {

std::optional<std::string> environment_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    return std::string(v);
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    // File names are bytes here: the value is the path as it is.
    if (auto v = environment_text(name)) {
        return std::filesystem::path(std::move(*v));
    }
    return std::nullopt;
}

std::filesystem::path home_folder() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto home = environment_path(name); home && !home->empty()) {
            return *home;
        }
    }
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vocarra
