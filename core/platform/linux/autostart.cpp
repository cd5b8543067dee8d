// The XDG autostart entry (freedesktop.org "Desktop Application Autostart").
#include "core/platform/autostart.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/command_line.h"
#include "core/constants.h"
#include "core/platform/system.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

fs::path autostart_file() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path folder;
    if (config != nullptr && fs::path(config).is_absolute()) {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = fs::path(home != nullptr ? home : "") / ".config";
    }
    return folder / "autostart" / (std::string(APP_ID) + ".desktop");
}

// The program as one argument of an Exec key: quoted, with the characters the quoting
// reserves escaped, then the key's own escapes (a backslash doubled, a per cent sign
// doubled for the field codes).
std::string exec_argument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

// An entry that says Hidden=true counts as removed (the desktops treat it so).
bool hidden(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "Hidden=true") {
            return true;
        }
    }
    return false;
}

}  // namespace

bool starts_with_session() {
    const fs::path file = autostart_file();
    std::error_code ec;
    return fs::is_regular_file(file, ec) && !hidden(file);
}

void set_starts_with_session(bool on, const fs::path& program) {
    const fs::path file = autostart_file();
    std::error_code ec;
    if (!on) {
        fs::remove(file, ec);
        if (ec) {
            throw std::runtime_error("Couldn't remove " + file.string() + ": " + ec.message());
        }
        return;
    }
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        throw std::runtime_error("Couldn't create " + file.parent_path().string() + ": " +
                                 ec.message());
    }
    const std::string name(APP_NAME);
    write_file_to_disk(file,
                       "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" +
                           name +
                           "\n"
                           "Comment=Private voice typing, started with your session\n"
                           "Exec=" +
                           exec_argument(program.string()) + " " + HIDDEN_ARGUMENT +
                           "\n"
                           "Icon=" +
                           std::string(APP_ID) +
                           "\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace vocarra
