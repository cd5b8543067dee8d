#include "core/data_file.h"

namespace vocarra {

Json DataFile::load(const Json& default_value) {
    LoadedJson loaded = read_json(path_, default_value);
    locked_ = loaded.file == StoredFile::Unreadable;
    return std::move(loaded.value);
}

void DataFile::save(const Json& data) const {
    if (locked_) {
        throw SaveRefused(refusal());
    }
    save_json(path_, data);
}

std::string DataFile::refusal() const {
    return "Can't read " + path_.filename().string() + " - not saving over it";
}

}  // namespace vocarra
