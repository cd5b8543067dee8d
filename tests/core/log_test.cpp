#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/log.h"
#include "tests/support/limited_wait.h"
#include "tests/support/temp_dir.h"

namespace vocarra {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = log_file();
        set_log_file(dir_.path() / "vocarra.log");
    }
    void TearDown() override { set_log_file(previous_); }
    std::string contents() { return read_file(dir_.path() / "vocarra.log"); }

    TempDir dir_;
    std::filesystem::path previous_;
};

const std::string STAMP = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";

TEST_F(LogTest, ValuesJoinedBySpacesWithWindowsLineEnds) {
    log("Hotkey set:", std::string("ctrl+alt"));
    log("Heard (", 1.5, "s):", 42, std::filesystem::path("a/b"));
    log();
    EXPECT_TRUE(
        std::regex_match(contents(), std::regex(STAMP + "Hotkey set: ctrl\\+alt\r\n" + STAMP +
                                                "Heard \\( 1.5 s\\): 42 a/b\r\n" + STAMP + "\r\n")))
        << contents();
}

TEST_F(LogTest, FullFileMovesToDotOneReplacingTheOlderOne) {
    const std::filesystem::path file = dir_.path() / "vocarra.log";
    const std::filesystem::path old = dir_.path() / "vocarra.log.1";
    std::ofstream(old, std::ios::binary) << "the oldest lines";
    std::ofstream(file, std::ios::binary) << std::string(LOG_ROTATE_BYTES - 1, 'x');
    log("still fits");  // the file was under the limit: the line goes to it
    EXPECT_EQ(read_file(old), "the oldest lines");
    const auto full = std::filesystem::file_size(file);
    EXPECT_GE(full, LOG_ROTATE_BYTES);
    log("first of the new file");
    EXPECT_EQ(std::filesystem::file_size(old), full);
    EXPECT_TRUE(std::regex_match(contents(), std::regex(STAMP + "first of the new file\r\n")))
        << contents().substr(0, 200);
}

TEST_F(LogTest, NewFileIsForTheUserAlone) {
    const mode_t before = ::umask(0);  // even where the process umask would allow more
    log("first line");
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() / "vocarra.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, MultiLineValueIsWrittenUnchanged) {
    log("Traceback:", "line one\nline two");
    EXPECT_TRUE(
        std::regex_match(contents(), std::regex(STAMP + "Traceback: line one\nline two\r\n")))
        << contents();
}

TEST_F(LogTest, ExceptionIsWrittenAsItsMessage) {
    log("Mic error:", std::runtime_error("device unavailable"));
    EXPECT_NE(contents().find("Mic error: device unavailable\r\n"), std::string::npos);
}

TEST_F(LogTest, ManyThreadsNeverTearALine) {
    constexpr int THREADS = 8;
    constexpr int LINES = 1000;
    std::deque<test::LimitedThread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            const std::string filler(100 + t * 37, 'a' + t);
            for (int i = 0; i < LINES; ++i) {
                log("thread", t, "line", i, filler);
            }
        });
    }
    for (auto& th : threads) {
        th.join("a thread's log lines");
    }
    std::istringstream in(contents());
    const std::regex line_re(STAMP + R"(thread (\d) line (\d+) ([a-z]+)\r)");
    std::set<std::pair<int, int>> seen;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(m[3].str(), std::string(100 + t * 37, 'a' + t));
        seen.insert({t, std::stoi(m[2])});
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * LINES));
}

TEST_F(LogTest, StandardOutputGetsLinesOnlyWithoutAFileUnlessItIsATerminal) {
    // Captured standard output is a file, as a launcher's output is.
    testing::internal::CaptureStdout();
    log("to the file");
    // A folder in place of the file cannot be opened for appending, even by root: the
    // entry is lost, and the program runs on.
    std::filesystem::create_directories(dir_.path() / "blocked.log");
    set_log_file(dir_.path() / "blocked.log");
    log("still", "running");
    set_log_file({});  // no data folder: standard output is all there is
    log("no folder");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("to the file"), std::string::npos) << out;
    EXPECT_EQ(out.find("still running"), std::string::npos) << out;
    EXPECT_NE(out.find("no folder\n"), std::string::npos) << out;
    EXPECT_NE(read_file(dir_.path() / "vocarra.log").find("to the file\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vocarra
