#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vocarra {

// What is wrong with the layout of a voice-activity model file (whisper.cpp's Silero
// layout): a header cut short, a tensor record cut short, fewer or more tensors than the
// header's layers call for, bytes after the last one. Nothing when its records are whole.
// whisper.cpp itself reads past the end of a file cut inside its header, and takes a file
// with no tensors at all (or with its last tensor cut short) as a model with weights it
// never set; this is checked before it sees the file. Tensor names and shapes are left to
// whisper.cpp.
std::optional<std::string> vad_file_problem(const std::filesystem::path& file);

}  // namespace vocarra
