#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace vocarra {

// The size past which the log file is moved to "<name>.1" (one old file kept).
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 5 * 1024 * 1024;

// The file that log() appends to. Empty: standard output only.
void set_log_file(const std::filesystem::path& file);
std::filesystem::path log_file();

// Writes one finished entry (time stamp added here). Never throws.
void write_log_entry(std::string_view message) noexcept;

// The time stamp of a log entry: local time "%Y-%m-%d %H:%M:%S ".
std::string log_time_stamp();

namespace detail {

inline std::string log_text(std::string_view s) {
    return std::string(s);
}
inline std::string log_text(const char* s) {
    return s ? std::string(s) : std::string();
}
inline std::string log_text(const std::string& s) {
    return s;
}
inline std::string log_text(const std::filesystem::path& p) {
    return p.string();
}
inline std::string log_text(const std::exception& e) {
    return e.what();
}
inline std::string log_text(bool b) {
    return b ? "True" : "False";
}
template <class T>
requires std::is_arithmetic_v<T> std::string log_text(T v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace detail

// One timestamped line: the values as text, joined by single spaces, to the log file,
// and to standard output when that is a terminal (or there is no file). Callable from
// any thread; never fails towards its caller.
template <class... Values>
void log(const Values&... values) noexcept {
    std::string message;
    try {
        bool first = true;
        ((message += (first ? "" : " "), message += detail::log_text(values), first = false), ...);
    } catch (...) {
        return;
    }
    write_log_entry(message);
}

}  // namespace vocarra
