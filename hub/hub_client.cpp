#include "hub/hub_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/constants.h"
#include "core/platform/environment.h"
#include "hub/platform/sha256.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

// How many times one fetch tries again (resuming) after a dropped connection.
constexpr int MAX_ATTEMPTS = 4;
// A transfer slower than 1 byte/s for this long counts as dropped.
constexpr long STALL_SECONDS = 60;
constexpr long CONNECT_TIMEOUT_SECONDS = 30;
const std::string USER_AGENT = std::string(APP_NAME) + "/" + std::string(APP_VERSION);

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One lock per final path, so two loads of the same model in this process never write
// the same ".part" file at once.
std::mutex& path_lock(const fs::path& path) {
    static std::mutex guard;
    static std::map<fs::path, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& m = locks[path];
    if (!m) {
        m = std::make_unique<std::mutex>();
    }
    return *m;
}

std::uint64_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

std::string read_head(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

std::string file_sha256(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        throw DownloadError("cannot read " + p.string());
    }
    std::array<unsigned char, 32> md{};
    try {
        Sha256 sha;
        std::vector<char> buf(1 << 20);
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            auto got = in.gcount();
            if (got > 0) {
                sha.update(buf.data(), static_cast<std::size_t>(got));
            }
        }
        md = sha.finish();
    } catch (const std::runtime_error& e) {
        throw DownloadError(e.what());
    }
    static const char* HEX = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : md) {
        out += HEX[byte >> 4];
        out += HEX[byte & 15];
    }
    return out;
}

bool is_sha256_hex(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// What the hub declares about the whole file. Its answers for large files carry
// "X-Linked-Size" and "X-Linked-Etag" (the quoted SHA-256) on the redirect to the
// download server; every attempt of one fetch must declare the same.
struct Declared {
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    bool inconsistent = false;

    template <class T>
    void note(std::optional<T>& slot, T value) {
        if (slot && *slot != value) {
            inconsistent = true;
        }
        slot = std::move(value);
    }

    // One header line of any response in the chain.
    void read_header(std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        const std::string name =
            ascii::lower(ascii::trim(line.substr(0, colon), ascii::is_json_space));
        std::string_view value = ascii::trim(line.substr(colon + 1), ascii::is_json_space);
        if (name == "x-linked-size") {
            std::uint64_t n = 0;
            bool digits = !value.empty() && value.size() <= 19;
            for (char c : value) {
                digits = digits && c >= '0' && c <= '9';
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (digits) {
                note(size, n);
            }
        } else if (name == "x-linked-etag") {
            if (value.starts_with("W/")) {
                value.remove_prefix(2);
            }
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            // Only a SHA-256 is a checksum of the content; other tags are ignored.
            const std::string tag = ascii::lower(value);
            if (is_sha256_hex(tag)) {
                note(sha256, tag);
            }
        }
    }
};

// The size a download must reach: the pinned one, else the declared one.
std::optional<std::uint64_t> expected_size(const HubFile& f, const Declared& d) {
    return f.size ? f.size : d.size;
}

// `f` with what the hub declared filled in where nothing is pinned; the reason when the
// declarations contradict the pins or each other, else empty.
std::string with_declared(const HubFile& f, const Declared& d, HubFile& out) {
    out = f;
    if (d.inconsistent) {
        return "the hub declared different sizes or checksums for it while it came in";
    }
    if (d.size) {
        if (f.size && *f.size != *d.size) {
            return "the hub declares " + std::to_string(*d.size) + " bytes, but the file has " +
                   std::to_string(*f.size);
        }
        out.size = d.size;
    }
    if (d.sha256) {
        if (f.sha256 && ascii::lower(*f.sha256) != *d.sha256) {
            return "the hub declares a SHA-256 checksum that differs from the known one";
        }
        out.sha256 = d.sha256;
    }
    return {};
}

// What is wrong with a complete file, or empty when it passes every known check.
std::string check_file(const HubFile& f, const fs::path& p, bool with_hash) {
    auto size = file_size_or_zero(p);
    if (size == 0) {
        return "the file is empty";
    }
    if (!f.magic.empty() && read_head(p, f.magic.size()) != f.magic) {
        auto head = read_head(p, 256);
        auto l = ascii::lower(head);
        if (l.find("<!doctype html") != std::string::npos || l.find("<html") != std::string::npos) {
            return "the server sent a web page instead of the model file (a proxy or login page?)";
        }
        return "the file is not a model file of the expected kind";
    }
    if (f.size && size != *f.size) {
        return "the file has " + std::to_string(size) + " bytes, expected " +
               std::to_string(*f.size);
    }
    if (with_hash && f.sha256 && file_sha256(p) != ascii::lower(*f.sha256)) {
        return "the file's SHA-256 checksum does not match";
    }
    return {};
}

struct Transfer {
    std::FILE* out = nullptr;
    std::uint64_t offset = 0;  // bytes already in the ".part" file when this attempt began
    std::uint64_t written = 0;
    long status = 0;  // of the latest response (redirects each bring their own)
    const HubFile* file = nullptr;
    std::string head;  // the first bytes of the file, for the early magic check
    bool bad_magic = false;
    bool range_ignored = false;
    bool write_failed = false;
    bool too_long = false;  // more bytes than the file is declared to have
    Declared* declared = nullptr;
    const DownloadProgress* progress = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    if (bytes > 5 && std::string_view(data, 5) == "HTTP/") {
        std::string line(data, bytes);
        auto sp = line.find(' ');
        if (sp != std::string::npos) {
            t.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        }
    } else {
        t.declared->read_header(std::string_view(data, bytes));
    }
    return bytes;
}

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    if (t.status != 200 && t.status != 206) {
        return bytes;  // an error page: read it, keep nothing
    }
    if (t.status == 200 && t.offset > 0) {
        t.range_ignored = true;  // the whole file again: start the ".part" file over
        return 0;
    }
    // A page in place of the file is caught at its first bytes, before it fills the disk.
    const auto& magic = t.file->magic;
    if (t.offset == 0 && t.written < magic.size()) {
        t.head.append(data, std::min<std::size_t>(bytes, 256));
        const std::size_t seen = std::min<std::size_t>(t.head.size(), magic.size());
        if (t.head.compare(0, seen, magic, 0, seen) != 0) {
            t.bad_magic = true;
            return 0;
        }
    }
    // Bytes past the declared end would fill the disk for a file that fails anyway.
    const auto limit = expected_size(*t.file, *t.declared);
    if (limit && t.offset + t.written + bytes > *limit) {
        t.too_long = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, t.out) != bytes) {
        t.write_failed = true;
        return 0;
    }
    t.written += bytes;
    return bytes;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // Only the file's own body is progress: not a redirect's or an error page's.
    const bool file_body = t.status == 200 || t.status == 206;
    if (t.progress && *t.progress && file_body) {
        std::optional<std::uint64_t> total = expected_size(*t.file, *t.declared);
        if (!total && dltotal > 0) {
            total = t.offset + static_cast<std::uint64_t>(dltotal);
        }
        try {
            (*t.progress)(t.offset + static_cast<std::uint64_t>(dlnow), total);
        } catch (...) {
            return 1;  // a failing callback ends the transfer
        }
    }
    return 0;
}

enum class Attempt { DONE, RETRY, RESTART, TOO_LONG };

std::string http_advice(long code) {
    if (code == 401 || code == 403) {
        return " - the server refused access";
    }
    if (code == 404) {
        return " - the file is not on the server (check HF_ENDPOINT and the model name)";
    }
    if (code == 429 || code >= 500) {
        return " - the server is busy, try again later";
    }
    return "";
}

// One HTTP request that appends to `part`. Throws DownloadError for failures that trying
// again cannot fix.
Attempt fetch_once(const std::string& url, const std::string& protocols, const HubFile& f,
                   const fs::path& part, const DownloadProgress& progress, Declared& declared,
                   std::string& last_error) {
    const std::uint64_t have = file_size_or_zero(part);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        throw DownloadError("the download library could not start");
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(
        open_c_file(part, have > 0 ? "ab" : "wb"), &std::fclose);
    if (!out) {
        throw DownloadError("cannot write to " + part.parent_path().string() +
                            " - check that the folder is writable");
    }
    Transfer t;
    t.out = out.get();
    t.offset = have;
    t.file = &f;
    t.declared = &declared;
    t.progress = &progress;

    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Model files are parsed by C code: they come over HTTPS only, redirects included
    // (plain HTTP only from a plain-HTTP endpoint), and are checked before anyone reads them.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols.c_str());
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const std::string range = std::to_string(have) + "-";
    if (have > 0) {
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }

    const CURLcode rc = curl_easy_perform(c);
    std::fflush(out.get());
    const bool flush_failed = std::ferror(out.get()) != 0;
    out.reset();
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);

    if (t.bad_magic) {
        std::error_code ec;
        fs::remove(part, ec);
        std::string why = ascii::lower(t.head).find('<') != std::string::npos
                              ? "the server sent a web page instead of the model file (a "
                                "proxy or login page?)"
                              : "the server sent something that is not a model file";
        throw DownloadError(why + " - check the network connection and HF_ENDPOINT");
    }
    if (t.range_ignored) {
        return Attempt::RESTART;
    }
    if (t.too_long) {
        return Attempt::TOO_LONG;
    }
    if (t.write_failed || flush_failed) {
        throw DownloadError("cannot write to " + part.parent_path().string() +
                            " - is the disk full?");
    }
    if (rc == CURLE_OK && code == 416 && have > 0) {
        // The range starts at or past the end: the ".part" file is complete or wrong.
        const auto size = expected_size(f, declared);
        return size && have == *size ? Attempt::DONE : Attempt::RESTART;
    }
    if (rc == CURLE_OK && code != 200 && code != 206) {
        if (have == 0) {
            std::error_code ec;
            fs::remove(part, ec);
        }
        throw DownloadError("the server answered HTTP " + std::to_string(code) + http_advice(code));
    }
    if (rc != CURLE_OK) {
        last_error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
                throw DownloadError("cannot reach the model hub (" + last_error +
                                    ") - check the internet connection or proxy settings");
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CONNECT_ERROR:
                throw DownloadError("secure connection to the model hub failed (" + last_error +
                                    ") - check the system clock and proxy");
            case CURLE_UNSUPPORTED_PROTOCOL:
                if (have == 0) {
                    std::error_code ec;
                    fs::remove(part, ec);
                }
                throw DownloadError(
                    "the model hub sent the download to an address that is not "
                    "allowed (" +
                    last_error + ") - model files are fetched over HTTPS only");
            case CURLE_ABORTED_BY_CALLBACK:
                throw DownloadError("the download was cancelled");
            default:
                return Attempt::RETRY;
        }
    }
    return Attempt::DONE;
}

}  // namespace

std::string hub_endpoint() {
    const auto e = environment_text("HF_ENDPOINT");
    std::string s = (e && !e->empty()) ? *e : "https://huggingface.co";
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

std::string hub_url(const HubFile& f) {
    return hub_endpoint() + "/" + f.repo + "/resolve/main/" + f.file;
}

std::string allowed_protocols(std::string_view endpoint) {
    return ascii::lower(endpoint.substr(0, 7)) == "http://" ? "http,https" : "https";
}

fs::path fetch_hub_file(const HubFile& f, const fs::path& folder,
                        const DownloadProgress& progress) {
    const fs::path path = folder / f.file;
    std::lock_guard lock(path_lock(path));

    std::error_code ec;
    if (fs::exists(path, ec)) {
        // Cheap checks each time; the hash was checked when the file came in.
        if (check_file(f, path, false).empty()) {
            return path;
        }
    }
    fs::create_directories(folder, ec);
    if (ec) {
        throw DownloadError("cannot create " + folder.string() + ": " + ec.message());
    }

    global_init();
    const fs::path part = fs::path(path) += ".part";
    const std::string url = hub_url(f);
    const std::string protocols = allowed_protocols(hub_endpoint());
    Declared declared;
    std::string last_error;
    bool restarted = false;
    Attempt result = Attempt::RETRY;
    for (int attempt = 0;
         attempt < MAX_ATTEMPTS && result != Attempt::DONE && result != Attempt::TOO_LONG;
         ++attempt) {
        result = fetch_once(url, protocols, f, part, progress, declared, last_error);
        if (result == Attempt::RESTART) {
            if (restarted) {
                break;
            }
            restarted = true;
            fs::remove(part, ec);
        }
    }
    // A finished file that fails is kept beside for a look, never where a loader finds it.
    const auto reject = [&](const std::string& problem) {
        const fs::path aside = fs::path(path) += ".bad";
        fs::rename(part, aside, ec);
        if (ec) {
            fs::remove(part, ec);
        }
        return DownloadError("downloaded " + f.file + " is damaged: " + problem + " (kept as " +
                             aside.filename().string() +
                             ") - check the network connection and HF_ENDPOINT");
    };
    if (result == Attempt::TOO_LONG) {
        throw reject("the server sent more bytes than the file has");
    }
    if (result != Attempt::DONE) {
        throw DownloadError("the download of " + f.file + " kept breaking off (" + last_error +
                            ") - check the internet connection and try again; it resumes "
                            "where it stopped");
    }

    HubFile expected;
    std::string problem = with_declared(f, declared, expected);
    if (problem.empty()) {
        problem = check_file(expected, part, true);
    }
    if (!problem.empty()) {
        throw reject(problem);
    }
    fs::rename(part, path, ec);
    if (ec) {
        throw DownloadError("cannot move " + f.file + " into " + folder.string() + ": " +
                            ec.message());
    }
    return path;
}

}  // namespace vocarra
