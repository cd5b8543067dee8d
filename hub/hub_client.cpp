#include "hub/hub_client.h"

#include <cstdlib>

namespace vocarra {

std::string hub_endpoint() {
    const char* e = std::getenv("HF_ENDPOINT");
    std::string s = (e && *e) ? e : "https://huggingface.co";
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

std::filesystem::path fetch_hub_file(const HubFile& f, const std::filesystem::path& folder,
                                     const DownloadProgress&) {
    auto path = folder / f.file;
    if (std::filesystem::exists(path)) {
        return path;
    }
    throw DownloadError("downloads are not available yet: put " + f.file + " into " +
                        folder.string());
}

}  // namespace vocarra
