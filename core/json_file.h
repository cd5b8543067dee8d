#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vocarra {

using Json = nlohmann::ordered_json;

// Reads `path` over `default_value` and never fails:
// - default is an object: a copy of it with every stored key set over it (stored
//   values win; keys the default lacks follow the default keys in stored order);
// - default is anything else (the empty history list): the stored value when it has
//   the same JSON type, otherwise the default.
// A missing file gives the default. A file that exists but cannot be used (not UTF-8,
// not JSON, a byte-order mark, the wrong top-level type) also gives the default, and
// is first copied to "<name>.bad" so that the next save does not destroy it.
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
