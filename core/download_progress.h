#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vocarra {

// Bytes done and the total when the server told it.
using DownloadProgress =
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// Whole percent of `total` done (0 to 100; `done` past the total counts as all of it).
int download_percent(std::uint64_t done, std::uint64_t total);

// Whether a report says anything: some bytes done, or a total known. (The first calls,
// and those during an error answer, know neither.)
bool download_known(std::uint64_t done, std::optional<std::uint64_t> total);

// "42% (34 of 81 MB)", or "34 MB" without a total; megabytes of a million bytes.
std::string download_amount(std::uint64_t done, std::optional<std::uint64_t> total);

// The state line while the speech model downloads:
// "Downloading speech model... 42% (34 of 81 MB)".
std::string speech_download_text(std::uint64_t done, std::optional<std::uint64_t> total);

// The model line (behind "Cleanup model: ") while the cleanup model downloads:
// "downloading 17% (170 of 986 MB)".
std::string cleanup_download_text(std::uint64_t done, std::optional<std::uint64_t> total);

// How often a download's progress reaches the window: the first report at once, then
// at most one per interval (a few a second), so the window's queue is not flooded by
// the download library's calls.
class ProgressGate {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds INTERVAL{250};

    // Whether a report may go out at `now`; a true answer starts the next interval.
    bool open(Clock::time_point now);

  private:
    std::optional<Clock::time_point> last_;
};

}  // namespace vocarra
