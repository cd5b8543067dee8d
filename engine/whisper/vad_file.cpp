#include "engine/whisper/vad_file.h"

#include <cstdint>
#include <fstream>

namespace vocarra {

namespace {

constexpr std::uint32_t FILE_MAGIC = 0x67676d6c;  // "ggml", stored little-endian as "lmgg"
constexpr std::int32_t MAX_NAME = 256;
constexpr std::int32_t MAX_LAYERS = 16;
constexpr std::int64_t MAX_DIM = std::int64_t{1} << 24;
// 1 Fourier basis, a weight and a bias per encoder layer, 4 LSTM tensors, the output's 2.
constexpr std::int32_t OTHER_TENSORS = 7;

class Reader {
  public:
    explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<std::uint64_t>(in_.tellg());
            in_.seekg(0);
        }
    }
    bool opened() const { return static_cast<bool>(in_); }
    bool at_end() { return static_cast<std::uint64_t>(in_.tellg()) == size_; }

    template <typename T>
    bool read(T& v) {
        return skip_check(sizeof v) &&
               static_cast<bool>(in_.read(reinterpret_cast<char*>(&v), sizeof v));
    }
    bool skip(std::uint64_t n) {
        if (!skip_check(n)) {
            return false;
        }
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        return static_cast<bool>(in_);
    }

  private:
    bool skip_check(std::uint64_t n) {
        const auto at = static_cast<std::uint64_t>(in_.tellg());
        return in_ && at <= size_ && n <= size_ - at;
    }

    std::ifstream in_;
    std::uint64_t size_ = 0;
};

}  // namespace

std::optional<std::string> vad_file_problem(const std::filesystem::path& file) {
    Reader r(file);
    if (!r.opened()) {
        return "cannot be read";
    }
    std::uint32_t magic = 0;
    if (!r.read(magic) || magic != FILE_MAGIC) {
        return "not a ggml model file";
    }
    std::int32_t name_len = 0;
    std::int32_t layers = 0;
    if (!r.read(name_len)) {
        return "header cut short";
    }
    if (name_len < 0 || name_len > MAX_NAME) {
        return "not a voice-activity model file";
    }
    if (!r.skip(static_cast<std::uint64_t>(name_len)) || !r.skip(5 * sizeof(std::int32_t)) ||
        !r.read(layers)) {  // the name, then the version, window and context sizes
        return "header cut short";
    }
    if (layers < 1 || layers > MAX_LAYERS) {
        return "header names " + std::to_string(layers) + " encoder layers";
    }
    // Each layer's channels in and out and kernel size, then the LSTM's and the output's sizes.
    if (!r.skip((3 * static_cast<std::uint64_t>(layers) + 4) * sizeof(std::int32_t))) {
        return "header cut short";
    }
    const std::int32_t expected = 2 * layers + OTHER_TENSORS;
    std::int32_t found = 0;
    while (!r.at_end()) {
        std::int32_t n_dims = 0, len = 0, type = 0;
        if (!r.read(n_dims) || !r.read(len) || !r.read(type)) {
            return "tensor record cut short";
        }
        if (n_dims < 1 || n_dims > 4 || len < 1 || len > MAX_NAME || (type != 0 && type != 1)) {
            return "tensor record " + std::to_string(found + 1) + " is not one";
        }
        std::uint64_t values = 1;
        for (std::int32_t i = 0; i < n_dims; ++i) {
            std::int32_t ne = 0;
            if (!r.read(ne)) {
                return "tensor record cut short";
            }
            if (ne < 1 || ne > MAX_DIM) {
                return "tensor record " + std::to_string(found + 1) + " is not one";
            }
            values *= static_cast<std::uint64_t>(ne);
        }
        const std::uint64_t bytes = values * (type == 0 ? 4 : 2);  // f32 or f16
        if (!r.skip(static_cast<std::uint64_t>(len)) || !r.skip(bytes)) {
            return "tensor cut short";
        }
        if (++found > expected) {
            break;
        }
    }
    if (found != expected) {
        return std::to_string(found) + " tensors where the header calls for " +
               std::to_string(expected);
    }
    return std::nullopt;
}

}  // namespace vocarra
