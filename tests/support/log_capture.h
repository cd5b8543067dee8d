#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "tests/support/temp_dir.h"

namespace vocarra::test {

// Sends log() lines to a file of its own for the life of the object.
class LogCapture {
  public:
    LogCapture() : file_(dir_.path() / "test.log") {
        previous_ = log_file();
        set_log_file(file_);
    }
    ~LogCapture() { set_log_file(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool has(const std::string& message) const {
        return text().find(message + "\r\n") != std::string::npos;
    }

  private:
    TempDir dir_;
    std::filesystem::path file_;
    std::filesystem::path previous_;
};

}  // namespace vocarra::test
