#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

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

// Collects the texts given to a status callback.
class StatusLog {
  public:
    auto callback() {
        return [this](const std::string& s) {
            std::lock_guard lock(m_);
            texts_.push_back(s);
        };
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(m_);
        return texts_;
    }

  private:
    mutable std::mutex m_;
    std::vector<std::string> texts_;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace vocarra::test
