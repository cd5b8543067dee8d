#include "core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "core/platform/system.h"

namespace vocarra {

namespace {

std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& log_path() {
    static std::filesystem::path p;
    return p;
}

// Whether lines go to standard output as well as to the file. A terminal shows them to
// the person who started the program; a launcher's output ends in the session journal,
// which would keep every dictated text beyond the user's reach.
bool echo_to_standard_output(bool has_file) {
    static const bool terminal = standard_output_is_terminal();
    return terminal || !has_file;  // without a file, standard output is all there is
}

// Past the limit the file becomes "<name>.1", replacing the one before.
void rotate_if_full(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size < LOG_ROTATE_BYTES) {
        return;
    }
    std::filesystem::path old = file;
    old += ".1";
    try {
        replace_file(file, old);
    } catch (...) {
        // The line still goes to the full file.
    }
}

}  // namespace

void set_log_file(const std::filesystem::path& file) {
    std::lock_guard lock(log_mutex());
    log_path() = file;
}

std::filesystem::path log_file() {
    std::lock_guard lock(log_mutex());
    return log_path();
}

std::string log_time_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm local = local_time(now);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S ", &local);
    return std::string(buf, n);
}

void write_log_entry(std::string_view message) noexcept {
    try {
        const std::string stamp = log_time_stamp();
        std::string line = stamp;
        line.append(message);

        // One writer at a time, one write per output, so every line arrives whole.
        std::lock_guard lock(log_mutex());
        const bool has_file = !log_path().empty();
        if (echo_to_standard_output(has_file)) {
            std::string out = line + "\n";
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
        }
        if (!has_file) {
            return;
        }
        rotate_if_full(log_path());
        (void)append_to_file(log_path(), line + "\r\n");
    } catch (...) {
        // The entry is lost; the caller never hears of it.
    }
}

}  // namespace vocarra
