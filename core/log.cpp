#include "core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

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
        std::string out = line + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);

        if (log_path().empty()) {
            return;
        }
        const std::string file_line = line + "\r\n";
        std::ofstream f(log_path(), std::ios::binary | std::ios::app);
        if (f) {
            f.write(file_line.data(), static_cast<std::streamsize>(file_line.size()));
        }
    } catch (...) {
        // The entry is lost; the caller never hears of it.
    }
}

}  // namespace vocarra
