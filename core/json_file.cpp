#include "core/json_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/log.h"
#include "core/platform/system.h"
#include "core/utf8.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view EOL = "\r\n";

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto size_a = fs::file_size(a, ec);
    if (ec || size_a != fs::file_size(b, ec) || ec) {
        return false;
    }
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    char ba[65536];
    char bb[65536];
    while (fa && fb) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount() ||
            std::string_view(ba, static_cast<std::size_t>(fa.gcount())) !=
                std::string_view(bb, static_cast<std::size_t>(fb.gcount()))) {
            return false;
        }
    }
    return !fa.bad() && !fb.bad() && fa.eof() && fb.eof();
}

// Copies `path` to the first free "<name>.bad", "<name>.bad1", ... for the user alone;
// a copy with the same bytes already there is the copy. Returns the copy's path, or
// nothing when no copy could be made (the reason in `ec`).
std::optional<fs::path> keep_backup(const fs::path& path, std::error_code& ec) {
    for (int n = 0; n < 1000; ++n) {
        fs::path backup = path;
        backup += n == 0 ? std::string(".bad") : ".bad" + std::to_string(n);
        if (fs::exists(backup, ec)) {
            if (same_bytes(path, backup)) {
                return backup;  // set aside at an earlier start
            }
            continue;
        }
        if (ec) {
            return std::nullopt;
        }
        if (!fs::copy_file(path, backup, ec)) {
            return std::nullopt;
        }
        std::error_code mode_error;
        make_private(backup, mode_error);
        return backup;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

// The deepest nesting of arrays and objects in `bytes`, counted without parsing: the
// count stops (with a result past `limit`) as soon as it goes past `limit`.
int nesting_depth(std::string_view bytes, int limit) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                return deepest;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The whole file, or why it cannot be had: `unreadable` set when the file exists but
// cannot be read, else `unusable` set when it is not one the program could have written.
struct FileBytes {
    std::string bytes;
    std::string unreadable;
    std::string unusable;
    bool missing = false;
};

FileBytes read_bytes(const fs::path& path) {
    FileBytes out;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        out.missing = true;
        return out;
    }
    if (ec) {
        out.unreadable = ec.message();
        return out;
    }
    if (st.type() == fs::file_type::directory) {
        out.unreadable = "it is a folder";
        return out;
    }
    if (st.type() != fs::file_type::regular) {
        out.unreadable = "it is not a regular file";
        return out;
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        out.unreadable = ec.message();
        return out;
    }
    if (size > MAX_JSON_FILE_BYTES) {
        out.unusable = "larger than " + std::to_string(MAX_JSON_FILE_BYTES >> 20) + " MB";
        return out;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        out.unreadable = err != 0 ? std::generic_category().message(err) : "cannot be opened";
        return out;
    }
    try {
        out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        out.bytes.clear();
        out.unreadable = std::string("read error: ") + e.what();
        return out;
    }
    if (in.bad()) {
        out.bytes.clear();
        out.unreadable = "read error";
    }
    return out;
}

// Parses `bytes`; nothing when they are not JSON the program could have written (the
// reason in `why`).
std::optional<Json> parse_json(const std::string& bytes, std::string& why) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        why = "it begins with a byte-order mark";
        return std::nullopt;
    }
    if (bytes.find('\0') != std::string::npos) {
        // The parser would stop at the first one and take the rest for the end.
        why = "it holds NUL bytes";
        return std::nullopt;
    }
    if (nesting_depth(bytes, MAX_JSON_DEPTH) > MAX_JSON_DEPTH) {
        why = "nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep";
        return std::nullopt;
    }
    try {
        return Json::parse(bytes);
    } catch (const std::exception& e) {
        why = std::string("not valid JSON: ") + e.what();
        return std::nullopt;
    }
}

void dump_string(std::string& out, const std::string& s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const utf8::CodePoint cp = utf8::decode(s, i, utf8::Check::strict);
        const std::size_t n = cp.value == utf8::INVALID ? 0 : cp.size;
        if (n == 0) {
            // A byte that is not UTF-8 would make the whole file unreadable next time.
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i++]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void dump_value(std::string& out, const Json& v, int depth) {
    const std::string inner(depth + 1, ' ');
    switch (v.type()) {
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                out += first ? "" : ",";
                out += EOL;
                out += inner;
                dump_string(out, it.key());
                out += ": ";
                dump_value(out, it.value(), depth + 1);
                first = false;
            }
            out += EOL;
            out += std::string(depth, ' ');
            out += '}';
            return;
        }
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                out += first ? "" : ",";
                out += EOL;
                out += inner;
                dump_value(out, item, depth + 1);
                first = false;
            }
            out += EOL;
            out += std::string(depth, ' ');
            out += ']';
            return;
        }
        case Json::value_t::string:
            dump_string(out, v.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            // NaN and the infinities have no JSON form; the reader would set the whole
            // file aside, so they are written as null.
            out += std::isfinite(v.get<double>()) ? format_decimal(v.get<double>()) : "null";
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            throw std::invalid_argument("value cannot be written as JSON");
    }
}

}  // namespace

std::string format_decimal(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    if (std::isinf(v)) {
        return v > 0 ? "Infinity" : "-Infinity";
    }
    // Shortest round-trip digits, then laid out like "2.4", "12.0", "1e-05", "1.5e+16".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    std::string sign;
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + ebuf;
    }
    const int point = exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(-point, '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(point - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, point) + "." + digits.substr(point);
    }
    return sign + out;
}

std::string dump_json(const Json& data) {
    std::string out;
    dump_value(out, data, 0);
    return out;
}

LoadedJson read_json(const fs::path& path, const Json& default_value) {
    LoadedJson out{default_value, StoredFile::Missing, {}};
    const std::string name = path.filename().string();
    FileBytes file = read_bytes(path);
    if (file.missing) {
        return out;
    }
    if (!file.unreadable.empty()) {
        out.file = StoredFile::Unreadable;
        out.reason = file.unreadable;
        log("Can't read", name, "(" + out.reason + ") - not saving over it");
        return out;
    }
    std::string why = file.unusable;
    std::optional<Json> stored;
    if (why.empty()) {
        stored = parse_json(file.bytes, why);
    }
    file.bytes = std::string();
    if (stored && default_value.is_object()) {
        if (stored->is_object()) {
            Json merged = default_value;
            for (auto it = stored->begin(); it != stored->end(); ++it) {
                merged[it.key()] = std::move(it.value());
            }
            out.value = std::move(merged);
            out.file = StoredFile::Read;
            return out;
        }
        why = std::string("it holds ") + stored->type_name() + ", not an object";
    } else if (stored && stored->type() == default_value.type()) {
        out.value = std::move(*stored);
        out.file = StoredFile::Read;
        return out;
    } else if (stored) {
        why = std::string("it holds ") + stored->type_name() + ", not " + default_value.type_name();
    }
    std::error_code ec;
    if (const std::optional<fs::path> backup = keep_backup(path, ec)) {
        out.file = StoredFile::SetAside;
        out.reason = why;
        log("Couldn't use", name, "(" + why + ") - kept as", backup->filename(),
            "and started from the defaults");
        return out;
    }
    out.file = StoredFile::Unreadable;
    out.reason = why + "; no copy could be kept: " + ec.message();
    log("Can't keep a copy of", name, "(" + out.reason + ") - not saving over it");
    return out;
}

Json load_json(const fs::path& path, const Json& default_value) {
    return read_json(path, default_value).value;
}

void save_json(const fs::path& path, const Json& data) {
    const std::string text = dump_json(data);
    fs::path tmp = path;
    tmp += ".tmp";
    // The old file stays whole until the new one is complete on the disk.
    try {
        write_file_to_disk(tmp, text);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);  // a partial file would only take room on a full disk
        throw;
    }
    replace_file(tmp, path);  // throws filesystem_error on failure
}

}  // namespace vocarra
