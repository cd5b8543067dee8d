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
#include "core/log.h"
#include "core/path_text.h"
#include "core/platform/environment.h"
#include "core/platform/system.h"
#include "hub/curl_options.h"
#include "hub/platform/disk_sync.h"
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

// Beside a ".part" file: the validator (ETag or Last-Modified) of the answer its bytes
// came from. A range request names it in If-Range, so the rest comes only from the same
// version of the file; a ".part" file without one is not resumed.
fs::path validator_path(const fs::path& part) {
    return with_suffix(part, ".validator");
}

std::string read_validator(const fs::path& part) {
    std::ifstream in(validator_path(part), std::ios::binary);
    std::string line;
    std::getline(in, line);
    return std::string(ascii::trim(line, ascii::is_json_space));
}

// The ".part" file and its validator, gone.
void remove_part(const fs::path& part) {
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(validator_path(part), ec);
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

// A header line as its lower-case name and its trimmed value; nothing for a line without a
// colon (the status line, the blank line that ends the headers).
struct HeaderLine {
    std::string name;
    std::string_view value;
};

std::optional<HeaderLine> split_header(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return HeaderLine{ascii::lower(ascii::trim(line.substr(0, colon), ascii::is_json_space)),
                      ascii::trim(line.substr(colon + 1), ascii::is_json_space)};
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
        const std::optional<HeaderLine> header = split_header(line);
        if (!header) {
            return;
        }
        const std::string& name = header->name;
        std::string_view value = header->value;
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

// The headers of one answer in the chain (each redirect brings its own) that decide
// whether its body continues a ".part" file.
struct Response {
    long status = 0;
    std::string etag;           // strong tags only; a weak one cannot validate a range
    std::string last_modified;  // as sent
    std::string content_range;  // as sent, of a 206 answer

    void read_header(std::string_view line) {
        const std::optional<HeaderLine> header = split_header(line);
        if (!header) {
            return;
        }
        const std::string& name = header->name;
        const std::string_view value = header->value;
        if (name == "etag") {
            etag = value.starts_with('"') ? std::string(value) : std::string();
        } else if (name == "last-modified") {
            last_modified = value;
        } else if (name == "content-range") {
            content_range = value;
        }
    }

    // What a later range request names in If-Range, or empty when nothing can.
    std::string validator() const { return etag.empty() ? last_modified : etag; }
};

// A decimal number of up to 19 digits filling `s`.
std::optional<std::uint64_t> parse_count(std::string_view s) {
    if (s.empty() || s.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Whether "bytes FIRST-LAST/TOTAL" is the rest of a file from `offset` on: FIRST is
// `offset`, LAST the file's last byte, and TOTAL the expected size when one is known.
bool continues_at(std::string_view content_range, std::uint64_t offset,
                  std::optional<std::uint64_t> expected) {
    if (!content_range.starts_with("bytes ")) {
        return false;
    }
    content_range.remove_prefix(6);
    const auto dash = content_range.find('-');
    const auto slash = content_range.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return false;
    }
    const auto first = parse_count(content_range.substr(0, dash));
    const auto last = parse_count(content_range.substr(dash + 1, slash - dash - 1));
    const auto total = parse_count(content_range.substr(slash + 1));
    return first && last && total && *first == offset && *last >= *first && *last + 1 == *total &&
           (!expected || *total == *expected);
}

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
    fs::path part;
    std::uint64_t offset = 0;  // bytes already in the ".part" file when this attempt began
    std::string validator;     // of those bytes, sent in If-Range
    std::uint64_t written = 0;
    Response response;  // of the latest answer (redirects each bring their own)
    const HubFile* file = nullptr;
    std::string head;  // the first bytes of the file, for the early magic check
    bool bad_magic = false;
    bool range_ignored = false;
    bool range_mismatch = false;  // a 206 that is not the rest of the same file
    bool no_checksum = false;     // neither pinned nor declared: not taken at all
    bool write_failed = false;
    bool too_long = false;  // more bytes than the file is declared to have
    Declared* declared = nullptr;
    const DownloadProgress* progress = nullptr;
};

bool has_checksum(const HubFile& f, const Declared& d) {
    return f.sha256.has_value() || d.sha256.has_value();
}

std::string no_checksum_text(const HubFile& f) {
    return "no checksum for " + f.file + " - not used";
}

// Checks made once per answer, at its first bytes. False when the body is not taken.
bool accept_body(Transfer& t) {
    if (t.response.status == 200 && t.offset > 0) {
        t.range_ignored = true;  // the whole file again: start the ".part" file over
        return false;
    }
    if (!has_checksum(*t.file, *t.declared)) {
        t.no_checksum = true;
        return false;
    }
    if (t.response.status == 206) {
        // Only the rest of the very version the ".part" file holds continues it.
        const bool same_version =
            t.offset > 0 && (!t.validator.starts_with('"') || t.response.etag == t.validator);
        if (!same_version || !continues_at(t.response.content_range, t.offset,
                                           expected_size(*t.file, *t.declared))) {
            t.range_mismatch = true;
            return false;
        }
        return true;
    }
    // A fresh ".part" file: remember what a later range request names in If-Range.
    const std::string validator = t.response.validator();
    std::error_code ec;
    if (validator.empty()) {
        fs::remove(validator_path(t.part), ec);
    } else {
        std::ofstream(validator_path(t.part), std::ios::binary | std::ios::trunc)
            << validator << '\n';
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    if (bytes > 5 && std::string_view(data, 5) == "HTTP/") {
        t.response = Response{};
        std::string line(data, bytes);
        auto sp = line.find(' ');
        if (sp != std::string::npos) {
            t.response.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        }
    } else {
        t.response.read_header(std::string_view(data, bytes));
        t.declared->read_header(std::string_view(data, bytes));
    }
    return bytes;
}

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    if (t.response.status != 200 && t.response.status != 206) {
        return bytes;  // an error page: read it, keep nothing
    }
    // A page in place of the file is caught at its first bytes, before it fills the disk
    // (and said as such, whatever else is wrong with the answer).
    const auto& magic = t.file->magic;
    if (t.offset == 0 && t.written < magic.size()) {
        t.head.append(data, std::min<std::size_t>(bytes, 256));
        const std::size_t seen = std::min<std::size_t>(t.head.size(), magic.size());
        if (t.head.compare(0, seen, magic, 0, seen) != 0) {
            t.bad_magic = true;
            return 0;
        }
    }
    if (t.written == 0 && !accept_body(t)) {
        return 0;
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
    const bool file_body = t.response.status == 200 || t.response.status == 206;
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
    std::uint64_t have = file_size_or_zero(part);
    const std::string validator = have > 0 ? read_validator(part) : std::string();
    if (have > 0 && validator.empty()) {
        // Nothing tells which version of the file these bytes are from: start over.
        remove_part(part);
        have = 0;
    }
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
    t.part = part;
    t.offset = have;
    t.validator = validator;
    t.file = &f;
    t.declared = &declared;
    t.progress = &progress;

    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    set_curl_option(c, CURLOPT_URL, url.c_str(), "the address");
    // Model files are parsed by C code: they come over HTTPS only, redirects included
    // (plain HTTP only from the loopback test hub), and are checked before anyone reads them.
    restrict_protocols(c, protocols);
    set_curl_option(c, CURLOPT_FOLLOWLOCATION, 1L, "following redirects");
    set_curl_option(c, CURLOPT_MAXREDIRS, 10L, "the redirect limit");
    set_curl_option(c, CURLOPT_SSL_VERIFYPEER, 1L, "checking the server's certificate");
    set_curl_option(c, CURLOPT_SSL_VERIFYHOST, 2L, "checking the server's name");
    set_curl_option(c, CURLOPT_NOSIGNAL, 1L, "working without signals");
    set_curl_option(c, CURLOPT_FAILONERROR, 0L, "reading error answers");
    set_curl_option(c, CURLOPT_USERAGENT, USER_AGENT.c_str(), "the user agent");
    set_curl_option(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS, "the connect time-out");
    set_curl_option(c, CURLOPT_LOW_SPEED_LIMIT, 1L, "the stall limit");
    set_curl_option(c, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS, "the stall time");
    set_curl_option(c, CURLOPT_ERRORBUFFER, errbuf, "the error text buffer");
    set_curl_option(c, CURLOPT_WRITEFUNCTION, &on_data, "the data callback");
    set_curl_option(c, CURLOPT_WRITEDATA, &t, "the data callback");
    set_curl_option(c, CURLOPT_HEADERFUNCTION, &on_header, "the header callback");
    set_curl_option(c, CURLOPT_HEADERDATA, &t, "the header callback");
    set_curl_option(c, CURLOPT_XFERINFOFUNCTION, &on_progress, "the progress callback");
    set_curl_option(c, CURLOPT_XFERINFODATA, &t, "the progress callback");
    set_curl_option(c, CURLOPT_NOPROGRESS, 0L, "progress reports");
    const std::string range = std::to_string(have) + "-";
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    if (have > 0) {
        // The rest, but only of the version the ".part" file holds; another version
        // comes whole (200) and the ".part" file starts over.
        headers.reset(curl_slist_append(nullptr, ("If-Range: " + validator).c_str()));
        if (!headers) {
            throw DownloadError("the download library could not start");
        }
        set_curl_option(c, CURLOPT_RANGE, range.c_str(), "the range request");
        set_curl_option(c, CURLOPT_HTTPHEADER, headers.get(), "the If-Range header");
    }

    const CURLcode rc = curl_easy_perform(c);
    std::fflush(out.get());
    const bool flush_failed = std::ferror(out.get()) != 0;
    out.reset();
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);

    if (t.no_checksum) {
        remove_part(part);
        throw DownloadError(no_checksum_text(f));
    }
    if (t.bad_magic) {
        remove_part(part);
        std::string why = ascii::lower(t.head).find('<') != std::string::npos
                              ? "the server sent a web page instead of the model file (a "
                                "proxy or login page?)"
                              : "the server sent something that is not a model file";
        throw DownloadError(why + " - check the network connection and HF_ENDPOINT");
    }
    if (t.range_ignored || t.range_mismatch) {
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
            remove_part(part);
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
                    remove_part(part);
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

HubFile hub_file(const ModelFile& model) {
    std::optional<std::string> sha256;
    if (!model.sha256.empty()) {
        sha256 = std::string(model.sha256);
    }
    return HubFile{std::string(model.repo), std::string(model.file), model.size, sha256,
                   std::string(model.magic)};
}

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
    const std::string lower = ascii::lower(endpoint);
    if (!lower.starts_with("http://")) {
        return "https";
    }
    // The host: up to the port, the path or the end; an IPv6 address in brackets. An
    // address with a user part ("http://127.0.0.1@elsewhere") goes elsewhere.
    std::string_view rest = std::string_view(lower).substr(7);
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) {
        return "https";
    }
    const std::string_view host =
        rest.starts_with('[')
            ? rest.substr(
                  0, rest.find(']') == std::string_view::npos ? rest.size() : rest.find(']') + 1)
            : rest.substr(0, rest.find_first_of(":/?#"));
    const std::string_view after = rest.substr(host.size());
    const bool host_ends = after.empty() || after.front() == ':' || after.front() == '/';
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    return loopback && host_ends ? "http,https" : "https";
}

void restrict_protocols(CURL* curl, const std::string& protocols) {
    for (const CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}) {
        const CURLcode rc = curl_easy_setopt(curl, option, protocols.c_str());
        if (rc != CURLE_OK) {
            throw DownloadError("cannot restrict the download to " + protocols + " (" +
                                curl_easy_strerror(rc) + ") - nothing was downloaded");
        }
    }
}

static HubFile with_test_pins_dropped(const HubFile& f) {
    const char* set = std::getenv("VOCARRA_TEST_UNPINNED");
    if (!set || std::string_view(set) != "1") {
        return f;
    }
    HubFile out = f;
    out.size.reset();
    out.sha256.reset();
    return out;
}

fs::path fetch_hub_file(const HubFile& pinned, const fs::path& folder,
                        const DownloadProgress& progress) {
    const HubFile f = with_test_pins_dropped(pinned);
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
    const fs::path part = with_suffix(path, ".part");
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
            remove_part(part);
        }
    }
    // A finished file that fails is kept beside for a look, never where a loader finds it.
    const auto reject = [&](const std::string& problem) {
        const fs::path aside = with_suffix(path, ".bad");
        fs::rename(part, aside, ec);
        remove_part(part);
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
    if (problem.empty() && !expected.sha256) {
        remove_part(part);
        throw DownloadError(no_checksum_text(f));
    }
    if (problem.empty()) {
        problem = check_file(expected, part, true);
    }
    if (!problem.empty()) {
        throw reject(problem);
    }
    // On the disk before it takes the final name, so a crash never leaves a file there
    // whose bytes were not all written.
    if (!sync_file_to_disk(part)) {
        throw DownloadError("cannot write " + f.file + " to the disk in " + folder.string() +
                            " - is the disk full?");
    }
    try {
        replace_file(part, path);
    } catch (const fs::filesystem_error& e) {
        throw DownloadError("cannot move " + f.file + " into " + folder.string() + ": " +
                            e.code().message());
    }
    fs::remove(validator_path(part), ec);
    if (!sync_folder_to_disk(folder)) {
        log("Couldn't flush the models folder to the disk:", folder.string());
    }
    return path;
}

}  // namespace vocarra
