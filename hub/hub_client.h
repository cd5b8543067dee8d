#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/download_progress.h"
#include "core/model_files.h"

namespace vocarra {

// One file of a model-hub repository, with what is known about it for checking.
struct HubFile {
    std::string repo;  // "ggerganov/whisper.cpp"
    std::string file;  // "ggml-base.en-q8_0.bin"
    // Pinned values, set only where independent sources agree on them. A download must
    // match them whatever the hub declares.
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;  // lower-case hex
    std::string magic;                  // the file's first bytes ("lmgg", "GGUF"); may be empty
};

// The hub file of a row of the model table, with its pins.
HubFile hub_file(const ModelFile& model);

class DownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "{HF_ENDPOINT or https://huggingface.co}"
std::string hub_endpoint();

// "{endpoint}/{repo}/resolve/main/{file}"
std::string hub_url(const HubFile& f);

// The protocols a download from `endpoint` may use, redirects included, in libcurl's
// list form: "https" only, or "http,https" for a plain-HTTP endpoint on this machine's
// loopback (127.0.0.1, localhost, [::1]: the test hub). A plain-HTTP mirror elsewhere is
// not used: whoever sits on the way could change both a file and the checksum declared
// for it.
std::string allowed_protocols(std::string_view endpoint);

// The path of `f` in `folder`, fetching it when missing or failing its checks. Nothing
// lies at the final path unless it is complete and checked. Throws DownloadError with a
// text a user can act on. A file already in place is checked for its magic and pinned
// size. A downloaded file is checked for its magic and against the pinned size and
// SHA-256 and those the hub declares for it (X-Linked-Size, X-Linked-Etag); a pin and a
// declared value that differ reject the download. A file with neither a pinned nor a
// declared SHA-256 is not taken ("no checksum for FILE - not used"). A finished download
// that fails is kept as "{file}.bad" for a look, never at the final path; one that passes
// is flushed to the disk before it takes its name. An interrupted download leaves
// "{file}.part" and the validator of its answer, with which the next call resumes: a
// range request with If-Range, whose answer must be the rest of the same version
// (Content-Range, ETag), else the download starts over. Safe to call from several
// threads; calls for the same file wait for each other.
//
// Test rigs serve generated stand-in models under the real names: with the environment
// variable VOCARRA_TEST_UNPINNED=1 the pins are left out, and the hub's declared checksum
// is then required as for any file without pins.
std::filesystem::path fetch_hub_file(const HubFile& f, const std::filesystem::path& folder,
                                     const DownloadProgress& progress = {});

}  // namespace vocarra
