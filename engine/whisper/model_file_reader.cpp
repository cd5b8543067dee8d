#include "engine/whisper/model_file_reader.h"

namespace vocarra {

ModelFileReader::ModelFileReader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    loader_.context = &in_;
    loader_.read = [](void* ctx, void* output, std::size_t size) -> std::size_t {
        auto* in = static_cast<std::ifstream*>(ctx);
        in->read(static_cast<char*>(output), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in->gcount());
    };
    loader_.eof = [](void* ctx) { return static_cast<std::ifstream*>(ctx)->eof(); };
    loader_.close = [](void* ctx) { static_cast<std::ifstream*>(ctx)->close(); };
}

}  // namespace vocarra
