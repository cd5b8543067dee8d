#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "hub/hub_client.h"

namespace vocarra {

// Sets one option of a libcurl handle. Throws DownloadError naming `what` when the library
// refuses it: a download never runs with a setting silently missing.
template <class T>
void set_curl_option(CURL* curl, CURLoption option, T value, std::string_view what) {
    const CURLcode rc = curl_easy_setopt(curl, option, value);
    if (rc != CURLE_OK) {
        throw DownloadError("the download library refused " + std::string(what) + " (" +
                            curl_easy_strerror(rc) + ") - nothing was downloaded");
    }
}

// Restricts `curl` to `protocols` (allowed_protocols' form), for the request and every
// redirect. Throws DownloadError when the library cannot: without the restriction
// nothing is fetched.
void restrict_protocols(CURL* curl, const std::string& protocols);

}  // namespace vocarra
