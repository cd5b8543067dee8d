#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vocarra {

namespace fs = std::filesystem;

// Where everything the program stores lives. Computed once at start.
struct Paths {
    fs::path DATA_DIR;
    fs::path _OLD_DIR;  // the folder of the product's earlier name
    fs::path MODELS_DIR;
    fs::path SETTINGS_FILE;
    fs::path HISTORY_FILE;
    fs::path LOG_FILE;
};

// Pure: the folders for a given APPDATA value (nullopt when unset) and home folder.
Paths locate_paths(const std::optional<fs::path>& appdata, const fs::path& home);

// The folders for this process's APPDATA and home folder, read by the wide interfaces on
// Windows (platform/environment.h). Creates nothing.
Paths locate_paths_from_environment();

// Moves the old folder over once, then creates the data and models folders.
// A failed move is logged with its reason and the folders are created afresh; a
// failure to create them throws (std::filesystem::filesystem_error).
void prepare_data_folder(const Paths& p);

// Locates the folders from the environment, prepares them, narrows the data folder and
// everything in it to the user, and makes them the process-wide paths (also pointing the
// log at LOG_FILE). Runs once at start. Throws
// when the data folder cannot be created; the log then goes to standard output only.
const Paths& start_up_paths();

// The process-wide paths. Before start_up_paths() (and in tests) they are empty
// unless set_paths() was called.
const Paths& paths();
void set_paths(Paths p);

// The folder that holds the running executable.
fs::path app_dir();
// Where resource file `name` lives ("icon.ico", "icon.png"). Does not check it exists.
fs::path resource_path(const std::string& name);
// The same for a program in `program_dir`: the "resources" folder beside it (the build
// tree), else the installed layout's <prefix>/share/vocarra for a program installed in
// <prefix>/lib/vocarra, else beside the program.
fs::path resource_path_for(const fs::path& program_dir, const std::string& name);

}  // namespace vocarra
