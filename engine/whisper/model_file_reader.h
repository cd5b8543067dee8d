#pragma once

#include <whisper.h>

#include <filesystem>
#include <fstream>

namespace vocarra {

// A model file handed to whisper.cpp through a reader of ours. whisper.cpp opens a file it
// is given by name with the narrow C++ stream, which on Windows reads the name in the
// system's code page: a model in a folder the code page cannot spell (a user named Иван or
// 李明) would not open. The stream here is opened with the path itself (wide on Windows).
class ModelFileReader {
  public:
    explicit ModelFileReader(const std::filesystem::path& file);
    ModelFileReader(const ModelFileReader&) = delete;
    ModelFileReader& operator=(const ModelFileReader&) = delete;

    // False when the file could not be opened.
    bool is_open() const { return in_.is_open(); }

    // For whisper_init_with_params_no_state and whisper_vad_init_with_params. It reads the
    // file from its start once; whisper.cpp closes it when the load is done.
    whisper_model_loader* loader() { return &loader_; }

  private:
    std::ifstream in_;
    whisper_model_loader loader_{};
};

}  // namespace vocarra
