#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vocarra {

using Json = nlohmann::ordered_json;

// What reading a stored file found.
enum class StoredFile {
    Missing,     // no file: the default is used
    Read,        // the stored value is used
    SetAside,    // read, but not a usable value: copied to "<name>.bad", the default used,
                 // and the next save replaces it
    Unreadable,  // exists but could not be read (or its copy could not be made): the
                 // default is used and the file must never be saved over
};

struct LoadedJson {
    Json value;
    StoredFile file = StoredFile::Missing;
    std::string reason;  // why the file was set aside or could not be read
};

// Files larger than this are none the program wrote; they are set aside unread.
inline constexpr std::uintmax_t MAX_JSON_FILE_BYTES = 64 * 1024 * 1024;
// Deeper nesting is none the program wrote (its files nest three deep); it is set aside
// before parsing, so that no reader, copy or comparison recurses without bound.
inline constexpr int MAX_JSON_DEPTH = 128;

// Reads `path` over `default_value` and never fails:
// - default is an object: a copy of it with every stored key set over it (stored
//   values win; keys the default lacks follow the default keys in stored order);
// - default is anything else (the empty history list): the stored value when it has
//   the same JSON type, otherwise the default.
// A missing file gives the default. A file that was read but cannot be used (not UTF-8,
// not JSON, a byte-order mark, nested too deep, too large, the wrong top-level type) also
// gives the default, and is first copied to "<name>.bad" (once: an identical copy is not
// made again) so that the next save does not destroy it. A file that exists but cannot
// be read (no permission, an I/O error, a folder, locked by another program) gives the
// default and is reported as Unreadable. Both are logged with their reason.
LoadedJson read_json(const std::filesystem::path& path, const Json& default_value);

// read_json's value alone.
Json load_json(const std::filesystem::path& path, const Json& default_value);

// Writes `data` in the file layout below to "<path>.tmp" and renames it over `path`.
// Throws on any failure; `path` keeps its previous content until the rename.
void save_json(const std::filesystem::path& path, const Json& data);

// The file layout: one space of indent per level, CR LF line ends, no final line end,
// non-ASCII characters as themselves, decimals as the shortest text that reads back
// the same with at least one digit after the point, NaN and infinities as null.
std::string dump_json(const Json& data);

// The shortest text of `v` that reads back as `v`, in the style "2.4", "12.0", "1e-05".
std::string format_decimal(double v);

}  // namespace vocarra
