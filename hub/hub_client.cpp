#include "hub/hub_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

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

namespace vocarra {

namespace fs = std::filesystem;

namespace {

// How many times one fetch tries again (resuming) after a dropped connection.
constexpr int MAX_ATTEMPTS = 4;
// A transfer slower than 1 byte/s for this long counts as dropped.
constexpr long STALL_SECONDS = 60;
constexpr long CONNECT_TIMEOUT_SECONDS = 30;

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
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw DownloadError("SHA-256 is not available");
    }
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto got = in.gcount();
        if (got > 0) {
            EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(got));
        }
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md.data(), &len);
    static const char* HEX = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += HEX[md[i] >> 4];
        out += HEX[md[i] & 15];
    }
    return out;
}

std::string lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// What is wrong with a complete file, or empty when it passes every known check.
std::string check_file(const HubFile& f, const fs::path& p, bool with_hash) {
    auto size = file_size_or_zero(p);
    if (size == 0) {
        return "the file is empty";
    }
    if (!f.magic.empty() && read_head(p, f.magic.size()) != f.magic) {
        auto head = read_head(p, 256);
        auto l = lower(head);
        if (l.find("<!doctype html") != std::string::npos || l.find("<html") != std::string::npos) {
            return "the server sent a web page instead of the model file (a proxy or login page?)";
        }
        return "the file is not a model file of the expected kind";
    }
    if (f.size && size != *f.size) {
        return "the file has " + std::to_string(size) + " bytes, expected " +
               std::to_string(*f.size);
    }
    if (with_hash && f.sha256 && file_sha256(p) != lower(*f.sha256)) {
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
    if (std::fwrite(data, 1, bytes, t.out) != bytes) {
        t.write_failed = true;
        return 0;
    }
    t.written += bytes;
    return bytes;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.progress && *t.progress) {
        std::optional<std::uint64_t> total = t.file->size;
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

enum class Attempt { DONE, RETRY, RESTART };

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
Attempt fetch_once(const std::string& url, const HubFile& f, const fs::path& part,
                   const DownloadProgress& progress, std::string& last_error) {
    const std::uint64_t have = file_size_or_zero(part);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        throw DownloadError("the download library could not start");
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(
        std::fopen(part.string().c_str(), have > 0 ? "ab" : "wb"), &std::fclose);
    if (!out) {
        throw DownloadError("cannot write to " + part.parent_path().string() +
                            " - check that the folder is writable");
    }
    Transfer t;
    t.out = out.get();
    t.offset = have;
    t.file = &f;
    t.progress = &progress;

    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Vocarra/2.3");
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
        std::string why = lower(t.head).find('<') != std::string::npos
                              ? "the server sent a web page instead of the model file (a "
                                "proxy or login page?)"
                              : "the server sent something that is not a model file";
        throw DownloadError(why + " - check the network connection and HF_ENDPOINT");
    }
    if (t.range_ignored) {
        return Attempt::RESTART;
    }
    if (t.write_failed || flush_failed) {
        throw DownloadError("cannot write to " + part.parent_path().string() +
                            " - is the disk full?");
    }
    if (rc == CURLE_OK && code == 416 && have > 0) {
        // The range starts at or past the end: the ".part" file is complete or wrong.
        return f.size && have == *f.size ? Attempt::DONE : Attempt::RESTART;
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
    const char* e = std::getenv("HF_ENDPOINT");
    std::string s = (e && *e) ? e : "https://huggingface.co";
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

std::string hub_url(const HubFile& f) {
    return hub_endpoint() + "/" + f.repo + "/resolve/main/" + f.file;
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
    const fs::path part = path.string() + ".part";
    const std::string url = hub_url(f);
    std::string last_error;
    bool restarted = false;
    Attempt result = Attempt::RETRY;
    for (int attempt = 0; attempt < MAX_ATTEMPTS && result != Attempt::DONE; ++attempt) {
        result = fetch_once(url, f, part, progress, last_error);
        if (result == Attempt::RESTART) {
            if (restarted) {
                break;
            }
            restarted = true;
            fs::remove(part, ec);
        }
    }
    if (result != Attempt::DONE) {
        throw DownloadError("the download of " + f.file + " kept breaking off (" + last_error +
                            ") - check the internet connection and try again; it resumes "
                            "where it stopped");
    }

    const std::string problem = check_file(f, part, true);
    if (!problem.empty()) {
        fs::remove(part, ec);
        throw DownloadError("downloaded " + f.file + " is damaged: " + problem +
                            " - check the network connection and HF_ENDPOINT");
    }
    fs::rename(part, path, ec);
    if (ec) {
        throw DownloadError("cannot move " + f.file + " into " + folder.string() + ": " +
                            ec.message());
    }
    return path;
}

}  // namespace vocarra
