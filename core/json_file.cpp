#include "core/json_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "core/platform/system.h"
#include "core/utf8.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view EOL = "\r\n";

void keep_backup(const fs::path& path) {
    std::error_code ec;
    fs::path backup = path;
    backup += ".bad";
    for (int n = 1; fs::exists(backup, ec) && n < 1000; ++n) {
        backup = path;
        backup += ".bad" + std::to_string(n);
    }
    if (fs::copy_file(path, backup, ec)) {
        log("Unreadable file kept as", backup);
    }
}

std::optional<Json> read_json_file(const fs::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            return std::nullopt;  // a byte-order mark is not JSON
        }
        return Json::parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable (a folder, an I/O error) or not JSON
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

Json load_json(const fs::path& path, const Json& default_value) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return default_value;
    }
    std::optional<Json> stored = read_json_file(path);
    if (default_value.is_object()) {
        if (stored && stored->is_object()) {
            Json merged = default_value;
            for (auto it = stored->begin(); it != stored->end(); ++it) {
                merged[it.key()] = it.value();
            }
            return merged;
        }
    } else if (stored && stored->type() == default_value.type()) {
        return *stored;
    }
    keep_backup(path);
    return default_value;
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
