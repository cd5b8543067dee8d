#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace vocarra::test {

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
