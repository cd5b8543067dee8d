#include "core/download_progress.h"

#include <algorithm>

namespace vocarra {

namespace {

std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes / 1000000);
}

}  // namespace

int download_percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 100;
    }
    return static_cast<int>(std::min(done, total) * 100 / total);
}

bool download_known(std::uint64_t done, std::optional<std::uint64_t> total) {
    return done > 0 || (total && *total > 0);
}

std::string download_amount(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) {
        return megabytes(done) + " MB";
    }
    return std::to_string(download_percent(done, *total)) + "% (" +
           megabytes(std::min(done, *total)) + " of " + megabytes(*total) + " MB)";
}

std::string speech_download_text(std::uint64_t done, std::optional<std::uint64_t> total) {
    return "Downloading speech model... " + download_amount(done, total);
}

std::string cleanup_download_text(std::uint64_t done, std::optional<std::uint64_t> total) {
    return "downloading " + download_amount(done, total);
}

bool ProgressGate::open(Clock::time_point now) {
    if (last_ && now - *last_ < INTERVAL) {
        return false;
    }
    last_ = now;
    return true;
}

}  // namespace vocarra
