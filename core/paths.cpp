#include "core/paths.h"

#include <exception>
#include <system_error>

#include "core/log.h"
#include "core/platform/environment.h"
#include "core/platform/system.h"
#include "core/private_folder.h"

namespace vocarra {

namespace {

Paths& process_paths() {
    static Paths p;
    return p;
}

}  // namespace

Paths locate_paths(const std::optional<fs::path>& appdata, const fs::path& home) {
    // An APPDATA that is set but empty names the current folder, as a relative path.
    const fs::path parent = appdata ? *appdata : home;
    Paths p;
    p.DATA_DIR = parent / "Vocarra";
    p._OLD_DIR = parent / "Sonvela";
    p.MODELS_DIR = p.DATA_DIR / "models";
    p.SETTINGS_FILE = p.DATA_DIR / "settings.json";
    p.HISTORY_FILE = p.DATA_DIR / "history.json";
    p.LOG_FILE = p.DATA_DIR / "vocarra.log";
    return p;
}

void prepare_data_folder(const Paths& p) {
    std::error_code ec;
    std::error_code move_error;
    if (!fs::exists(p.DATA_DIR, ec) && fs::is_directory(p._OLD_DIR, ec)) {
        fs::rename(p._OLD_DIR, p.DATA_DIR, move_error);
    }
    // A failed move is said once the new folder exists, so that the line reaches the log
    // file as well; a fresh folder follows and the old one stays where it is.
    std::exception_ptr create_error;
    try {
        fs::create_directories(p.DATA_DIR);
        fs::create_directories(p.MODELS_DIR);
    } catch (...) {
        create_error = std::current_exception();
    }
    if (move_error) {
        log("Couldn't move the old folder", p._OLD_DIR, "to", p.DATA_DIR, "-",
            move_error.message());
    }
    if (create_error) {
        std::rethrow_exception(create_error);
    }
}

Paths locate_paths_from_environment() {
    return locate_paths(environment_path("APPDATA"), home_folder());
}

const Paths& start_up_paths() {
    Paths p = locate_paths_from_environment();
    set_log_file(p.LOG_FILE);
    try {
        prepare_data_folder(p);
    } catch (...) {
        set_log_file({});  // no folder to write it in: standard output only
        throw;
    }
    // A folder or file left wider (by an earlier version, or made under a wider umask)
    // is narrowed at every start; the log says so only when there was something to do.
    if (const int narrowed = make_folder_private(p.DATA_DIR); narrowed > 0) {
        log("The data folder was open to other accounts; made it private:", narrowed,
            narrowed == 1 ? "file or folder narrowed" : "files and folders narrowed");
    }
    set_paths(std::move(p));
    return paths();
}

const Paths& paths() {
    return process_paths();
}

void set_paths(Paths p) {
    process_paths() = std::move(p);
    set_log_file(process_paths().LOG_FILE);
}

fs::path app_dir() {
    fs::path exe = executable_path();
    if (!exe.empty()) {
        return exe.parent_path();
    }
    std::error_code ec;
    return fs::current_path(ec);
}

fs::path resource_path(const std::string& name) {
    return resource_path_for(app_dir(), name);
}

fs::path resource_path_for(const fs::path& program_dir, const std::string& name) {
    std::error_code ec;
    if (fs::is_directory(program_dir / "resources", ec)) {
        return program_dir / "resources" / name;
    }
    const fs::path installed = program_dir.parent_path().parent_path() / "share" / "vocarra";
    if (program_dir.filename() == "vocarra" && fs::is_directory(installed, ec)) {
        return installed / name;
    }
    return program_dir / name;
}

}  // namespace vocarra
