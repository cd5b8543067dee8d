/*
 * Keeps the lowered streams in a JSON file and decides from it which volumes to put back. Writing
 * and reading mirror each other: a list of objects with the stream, its process id, the program if
 * there is one, and both volumes. The file is there only while something is recorded, since an
 * empty list removes it. Reading checks each entry on its own and drops those that do not fit, so
 * the matching at the end works on complete entries.
 */
#include "engine/ducking/lowered_record.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>

#include "core/json_file.h"
#include "core/log.h"

namespace vocarra {

namespace {

// No sound system has more channels in one stream than this.
constexpr std::size_t MOST_CHANNELS = 64;

// Whole values as integers (PulseAudio's volumes), so they read back as they were written.
Json volume_json(const StreamVolume& volume) {
    Json list = Json::array();
    for (const double v : volume) {
        // 65536.0 is written as 65536, while a level such as 0.3 stays a fraction. The range is
        // checked before the cast, which would be undefined outside it.
        if (v == std::floor(v) && v >= 0 && v < 4294967296.0) {
            list.push_back(static_cast<std::uint64_t>(v));
        } else {
            list.push_back(v);
        }
    }
    return list;
}

std::optional<StreamVolume> volume_of(const Json& list) {
    // One bad value refuses the whole list: with a channel dropped, the later values would move to
    // the wrong channels.
    if (!list.is_array() || list.empty() || list.size() > MOST_CHANNELS) {
        return std::nullopt;
    }
    StreamVolume out;
    for (const Json& v : list) {
        // The type is tested before the value is read as a number.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0) {
            return std::nullopt;
        }
        out.push_back(v.get<double>());
    }
    return out;
}

std::optional<LoweredStream> stream_of(const Json& item) {
    if (!item.is_object()) {
        return std::nullopt;
    }
    LoweredStream s;
    if (item.contains("stream") && item["stream"].is_string()) {
        // An entry in the older form with index 42 becomes stream "42", the same text a ducker
        // makes from that index today.
        s.stream = item["stream"].get<std::string>();
    } else if (item.contains("index") && item["index"].is_number_unsigned()) {
        s.stream = std::to_string(item["index"].get<std::uint64_t>());  // the older form
    }
    // The process id must be there as a string, but it may be empty.
    if (s.stream.empty() || !item.contains("pid") || !item["pid"].is_string()) {
        return std::nullopt;
    }
    s.pid = item["pid"].get<std::string>();
    // A missing program is fine, as keep_lowered() leaves out an empty one; one of another type
    // refuses the entry.
    if (item.contains("program")) {
        if (!item["program"].is_string()) {
            return std::nullopt;
        }
        s.program = item["program"].get<std::string>();
    }
    // A missing key gives a null value, which volume_of() refuses because it is not an array.
    std::optional<StreamVolume> original = volume_of(item.value("original", Json()));
    std::optional<StreamVolume> lowered = volume_of(item.value("lowered", Json()));
    if (!original || !lowered) {
        return std::nullopt;
    }
    s.original = std::move(*original);
    s.lowered = std::move(*lowered);
    return s;
}

}  // namespace

void keep_lowered(const std::filesystem::path& file, const std::vector<LoweredStream>& streams) {
    // No list is written for nothing, so a file on disk means that volumes are still to be put
    // back.
    if (streams.empty()) {
        forget_lowered(file);
        return;
    }
    try {
        Json list = Json::array();
        for (const LoweredStream& s : streams) {
            Json item{{"stream", s.stream}, {"pid", s.pid}};
            if (!s.program.empty()) {
                item["program"] = s.program;
            }
            item["original"] = volume_json(s.original);
            item["lowered"] = volume_json(s.lowered);
            list.push_back(std::move(item));
        }
        // Inside the try because a failed write must not stop the ducking itself.
        save_json(file, list);
    } catch (const std::exception& e) {
        log("Sound: could not keep the lowered volumes:", e.what());
    }
}

std::vector<LoweredStream> read_lowered(const std::filesystem::path& file) {
    std::vector<LoweredStream> out;
    std::error_code ec;
    // With the error code a failed look at the path reads as no file, instead of throwing.
    if (!std::filesystem::exists(file, ec)) {
        return out;
    }
    for (const Json& item : load_json(file, Json::array())) {
        if (std::optional<LoweredStream> s = stream_of(item)) {
            out.push_back(std::move(*s));
        }
    }
    return out;
}

void forget_lowered(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // A file that was not there is no error, so this can be called without checking first.
    if (ec) {
        log("Sound: could not remove", file.string(), "-", ec.message());
    }
}

std::optional<StreamVolume> volume_to_put_back(const std::vector<LoweredStream>& kept,
                                               const std::string& stream, const std::string& pid,
                                               const std::string& program,
                                               const StreamVolume& now) {
    for (const LoweredStream& s : kept) {
        const bool same_stream = s.stream == stream && s.pid == pid;
        // The empty name is ruled out first; otherwise all streams without a program would pass
        // for the same one.
        const bool same_program = !s.program.empty() && s.program == program;
        // Compared exactly, channel by channel. If {43872} was set and the stream is at {43872},
        // its earlier volume is returned; at {50000} somebody has changed it and it is left alone.
        if ((same_stream || same_program) && s.lowered == now) {
            return s.original;
        }
    }
    return std::nullopt;
}

}  // namespace vocarra
