#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/json_file.h"

namespace vocarra {

// A save that was not made because the file on the disk could not be read at start:
// writing over it would destroy what the user has there.
class SaveRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One of the program's JSON files in the data folder: read once, then saved whole.
// A file that existed but could not be read is never saved over during the run; the
// program works on with what it holds in memory.
class DataFile {
  public:
    explicit DataFile(std::filesystem::path path) : path_(std::move(path)) {}

    // Reads the file over `default_value` (read_json); remembers whether saves may
    // replace it.
    Json load(const Json& default_value);
    // save_json, or SaveRefused when the file could not be read by load().
    void save(const Json& data) const;
    // The file could not be read, so every save is refused.
    bool locked() const { return locked_; }
    // What a refused save says: "Can't read history.json - not saving over it".
    std::string refusal() const;

  private:
    std::filesystem::path path_;
    bool locked_ = false;
};

}  // namespace vocarra
