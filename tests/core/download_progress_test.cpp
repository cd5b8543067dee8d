#include "core/download_progress.h"

#include <gtest/gtest.h>

namespace vocarra {
namespace {

TEST(DownloadProgress, Texts) {
    struct Case {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        const char* speech;
        const char* cleanup;
    };
    const Case cases[] = {
        {34000000, 81000000, "Downloading speech model... 41% (34 of 81 MB)",
         "downloading 41% (34 of 81 MB)"},
        {170000000, 986000000, "Downloading speech model... 17% (170 of 986 MB)",
         "downloading 17% (170 of 986 MB)"},
        {0, 986000000, "Downloading speech model... 0% (0 of 986 MB)",
         "downloading 0% (0 of 986 MB)"},
        // Rounded down: 100% only when all of it is there.
        {985999999, 986000000, "Downloading speech model... 99% (985 of 986 MB)",
         "downloading 99% (985 of 986 MB)"},
        {986000000, 986000000, "Downloading speech model... 100% (986 of 986 MB)",
         "downloading 100% (986 of 986 MB)"},
        // More than the total (a server that lied) counts as all of it.
        {990000000, 986000000, "Downloading speech model... 100% (986 of 986 MB)",
         "downloading 100% (986 of 986 MB)"},
        // No total from the server: the megabytes alone.
        {12500000, std::nullopt, "Downloading speech model... 12 MB", "downloading 12 MB"},
        {0, 0, "Downloading speech model... 0 MB", "downloading 0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        EXPECT_EQ(speech_download_text(c.done, c.total), c.speech);
        EXPECT_EQ(cleanup_download_text(c.done, c.total), c.cleanup);
    }
}

TEST(DownloadProgress, AReportWithoutBytesOrTotalSaysNothing) {
    EXPECT_FALSE(download_known(0, std::nullopt));
    EXPECT_FALSE(download_known(0, 0));  // the body of an error answer
    EXPECT_TRUE(download_known(0, 81000000));
    EXPECT_TRUE(download_known(1, std::nullopt));
}

TEST(DownloadProgress, TheGateLetsAFewReportsASecondThrough) {
    using std::chrono::milliseconds;
    ProgressGate gate;
    const ProgressGate::Clock::time_point t0{};
    EXPECT_TRUE(gate.open(t0)) << "the first report goes out at once";
    EXPECT_FALSE(gate.open(t0 + milliseconds(1)));
    EXPECT_FALSE(gate.open(t0 + milliseconds(249)));
    EXPECT_TRUE(gate.open(t0 + milliseconds(250)));
    EXPECT_FALSE(gate.open(t0 + milliseconds(400)));
    EXPECT_TRUE(gate.open(t0 + milliseconds(600)));
    // A second of reports every millisecond lets at most five through.
    ProgressGate busy;
    int through = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        through += busy.open(t0 + milliseconds(ms)) ? 1 : 0;
    }
    EXPECT_EQ(through, 4);
}

}  // namespace
}  // namespace vocarra
