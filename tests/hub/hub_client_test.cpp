#include "hub/hub_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <deque>
#include <fstream>
#include <random>
#include <sstream>

#include "hub/curl_options.h"
#include "tests/support/limited_wait.h"
#include "tests/support/local_hub.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using test::LocalHub;
using test::ScratchDir;
using ::testing::HasSubstr;

std::string model_bytes(std::size_t n = 300000) {
    std::string s = "lmgg";
    std::mt19937 rng(7);
    while (s.size() < n) {
        s += static_cast<char>(rng() & 0xff);
    }
    return s;
}

std::string sha256_hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        out += buf;
    }
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One server for all tests (Python starts slowly); each test serves its own file name.
class HubClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { hub_ = new LocalHub(); }
    static void TearDownTestSuite() {
        delete hub_;
        hub_ = nullptr;
    }
    void SetUp() override {
        static int n = 0;
        name = "model-" + std::to_string(++n) + ".bin";
        hub.set_mode("ok");
        hub.put(name, body);
    }

    HubFile model_file(const std::string& data) const {
        return HubFile{"org/repo", name, data.size(), sha256_hex(data), "lmgg"};
    }
    fs::path final_path() const { return models.path() / name; }
    fs::path part_path() const { return models.path() / (name + ".part"); }
    // What the server names the version it serves now (and what If-Range must name).
    std::string etag(const std::string& data) const { return "\"" + sha256_hex(data) + "\""; }
    // A ".part" file holding `bytes`, from the version the server tagged `tag`.
    void put_part(const std::string& bytes, const std::string& tag) const {
        std::ofstream(part_path(), std::ios::binary) << bytes;
        std::ofstream(models.path() / (name + ".part.validator"), std::ios::binary) << tag << "\n";
    }
    // This test's requests, one "{path} {Range or -} {If-Range or -}" per line.
    std::string requests() const {
        std::istringstream all(hub_->requests());
        std::string line, mine;
        while (std::getline(all, line)) {
            if (line.find("/" + name + " ") != std::string::npos) {
                mine += line + "\n";
            }
        }
        return mine;
    }

    static inline LocalHub* hub_ = nullptr;
    LocalHub& hub = *hub_;
    ScratchDir models;
    std::string body = model_bytes();
    std::string name;
};

TEST_F(HubClientTest, EndpointComesFromTheEnvironmentWithoutTrailingSlashes) {
    ::setenv("HF_ENDPOINT", "http://mirror.example/hub//", 1);
    EXPECT_EQ(hub_endpoint(), "http://mirror.example/hub");
    EXPECT_EQ(hub_url(HubFile{"a/b", "c.bin", {}, {}, ""}),
              "http://mirror.example/hub/a/b/resolve/main/c.bin");
    ::unsetenv("HF_ENDPOINT");
    EXPECT_EQ(hub_endpoint(), "https://huggingface.co");
}

// Plain HTTP only from the test hub on this machine's loopback: on any other path a
// file and the checksum declared for it could both be changed on the way.
TEST_F(HubClientTest, OnlyALoopbackEndpointAllowsPlainHttp) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://huggingface.co", "https"},
        {"http://127.0.0.1:8080/mirror", "http,https"},
        {"HTTP://LOCALHOST/hub", "http,https"},
        {"http://[::1]:9000", "http,https"},
        {"http://127.0.0.1", "http,https"},
        {"http://mirror.local", "https"},
        {"http://127.0.0.1.mirror.example/hub", "https"},
        {"http://127.0.0.1:80@mirror.example/hub", "https"},
        {"http://localhost@mirror.example", "https"},
        {"ftp://mirror.local", "https"},
        {"httpx://127.0.0.1", "https"},
    };
    for (const auto& [endpoint, protocols] : cases) {
        EXPECT_EQ(allowed_protocols(endpoint), protocols) << endpoint;
    }
}

TEST_F(HubClientTest, AProtocolListTheLibraryRefusesStopsTheDownload) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    ASSERT_NE(curl, nullptr);
    EXPECT_NO_THROW(restrict_protocols(curl.get(), "https"));
    EXPECT_NO_THROW(restrict_protocols(curl.get(), "http,https"));
    try {
        restrict_protocols(curl.get(), "no-such-protocol");
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot restrict the download to no-such-protocol"));
    }
}

TEST_F(HubClientTest, FetchesTheFileAndReportsProgress) {
    std::uint64_t last_done = 0;
    std::optional<std::uint64_t> last_total;
    auto path = fetch_hub_file(model_file(body), models.path(),
                               [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                                   EXPECT_GE(done, last_done);
                                   last_done = done;
                                   last_total = total;
                               });
    EXPECT_EQ(path, final_path());
    EXPECT_EQ(slurp(path), body);
    EXPECT_FALSE(fs::exists(part_path()));
    EXPECT_EQ(last_done, body.size());
    EXPECT_EQ(last_total, body.size());
    EXPECT_THAT(requests(), HasSubstr("/ok/org/repo/resolve/main/" + name + " - -"));
    EXPECT_FALSE(fs::exists(models.path() / (name + ".part.validator")));
}

TEST_F(HubClientTest, FollowsRedirects) {
    hub.set_mode("redirect");
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
}

// The real hub's answer for large files: a redirect that declares the size and SHA-256.
TEST_F(HubClientTest, AFileMatchingWhatTheHubDeclaresIsKept) {
    const HubFile unpinned{"org/repo", name, {}, {}, "lmgg"};
    for (const char* mode : {"linked", "linkeddrop"}) {
        SCOPED_TRACE(mode);
        hub.set_mode(mode);
        std::optional<std::uint64_t> total;
        const auto path =
            fetch_hub_file(unpinned, models.path(),
                           [&](std::uint64_t, std::optional<std::uint64_t> t) { total = t; });
        EXPECT_EQ(slurp(path), body);
        EXPECT_EQ(total, body.size());  // the declared size, though nothing is pinned
        fs::remove(path);
    }
    // The dropped transfer was resumed from where it stopped: half of the file.
    EXPECT_THAT(requests(), HasSubstr("/drop/org/repo/resolve/main/" + name + " bytes=150000- " +
                                      etag(body) + "\n"));
}

TEST_F(HubClientTest, AFileAlreadyInPlaceIsNotFetchedAgain) {
    std::ofstream(final_path(), std::ios::binary) << body;
    fetch_hub_file(model_file(body), models.path());
    EXPECT_EQ(requests(), "");
}

TEST_F(HubClientTest, ADamagedFileInPlaceIsFetchedAgain) {
    std::ofstream(final_path(), std::ios::binary) << "<html>oops</html>";
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
}

// The dropping hub sends the first half of the file (150000 of its 300000 bytes) and
// closes the connection: the second request asks for exactly the rest, of the version
// the first half came from.
TEST_F(HubClientTest, ResumesAfterADroppedConnection) {
    ASSERT_EQ(body.size(), 300000u);
    hub.set_mode("drop");
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    const std::string url = "/drop/org/repo/resolve/main/" + name;
    EXPECT_EQ(requests(), url + " - -\n" + url + " bytes=150000- " + etag(body) + "\n");
}

// A ".part" file goes on only with the rest of the very version it holds; anything else
// starts the download over, and the file that lands is always the server's whole file.
TEST_F(HubClientTest, APartFileIsContinuedOnlyByTheRestOfTheSameVersion) {
    const std::string old_body = model_bytes(300001);  // the version the ".part" came from
    struct Case {
        const char* name;
        const char* mode;
        bool same_version;    // the ".part" holds the start of what the server has now
        bool with_validator;  // it has a validator to name in If-Range
        bool resumed;         // the answer was taken as the rest
    };
    const Case cases[] = {
        {"the same version", "ok", true, true, true},
        {"no validator kept", "ok", true, false, false},
        {"another version, If-Range honoured", "ok", false, true, false},
        {"another version, If-Range ignored", "ignoreifrange", false, true, false},
        {"a Content-Range one byte off", "badrange", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& start = c.same_version ? body : old_body;
        if (c.with_validator) {
            put_part(start.substr(0, 1000), etag(start));
        } else {
            std::ofstream(part_path(), std::ios::binary) << start.substr(0, 1000);
        }
        hub.set_mode(c.mode);
        const std::size_t before = requests().size();
        EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
        EXPECT_FALSE(fs::exists(part_path()));
        EXPECT_FALSE(fs::exists(models.path() / (name + ".part.validator")));
        const std::string url = "/" + std::string(c.mode) + "/org/repo/resolve/main/" + name;
        const std::string asked = url + " bytes=1000- " + etag(start) + "\n";
        const std::string whole = url + " - -\n";
        const std::string mine = requests().substr(before);
        if (c.resumed) {
            EXPECT_EQ(mine, asked);
        } else if (c.with_validator) {
            EXPECT_EQ(mine, asked + whole);
        } else {
            EXPECT_EQ(mine, whole);
        }
        fs::remove(final_path());
    }
}

TEST_F(HubClientTest, AnInterruptedDownloadLeavesOnlyThePartFileAndTheNextCallResumes) {
    hub.set_mode("alwaysdrop");
    EXPECT_THROW(fetch_hub_file(model_file(body), models.path()), DownloadError);
    EXPECT_FALSE(fs::exists(final_path()));
    ASSERT_TRUE(fs::exists(part_path()));
    const auto partial = fs::file_size(part_path());
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, body.size());

    hub.set_mode("ok");
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    EXPECT_FALSE(fs::exists(part_path()));
    // The next call asked only for what the ".part" file lacked.
    EXPECT_THAT(requests(), ::testing::EndsWith("/ok/org/repo/resolve/main/" + name +
                                                " bytes=" + std::to_string(partial) + "- " +
                                                etag(body) + "\n"));
}

TEST_F(HubClientTest, AServerThatIgnoresRangesStillGivesTheRightFile) {
    put_part(body.substr(0, 1000), etag(body));
    hub.set_mode("norange");
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    // It asked for the rest; given the whole file instead, it started over from nothing.
    const std::string url = "/norange/org/repo/resolve/main/" + name;
    EXPECT_EQ(requests(), url + " bytes=1000- " + etag(body) + "\n" + url + " - -\n");
}

TEST_F(HubClientTest, ACompletePartFileIsCheckedAndMovedIntoPlace) {
    put_part(body, etag(body));
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    EXPECT_FALSE(fs::exists(part_path()));
}

// Neither pinned nor declared: the file is not taken, however it came.
TEST_F(HubClientTest, AFileWithoutAnyChecksumIsNotTaken) {
    const HubFile size_only{"org/repo", name, body.size(), {}, "lmgg"};
    struct Case {
        const char* name;
        const char* mode;
        bool complete_part;  // the whole file already in the ".part" file
    };
    const Case cases[] = {
        {"no declarations", "ok", false},
        {"the size declared, no checksum", "sizeonly", false},
        {"a complete part file", "ok", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub.set_mode(c.mode);
        if (c.complete_part) {
            put_part(body, etag(body));
        }
        try {
            fetch_hub_file(size_only, models.path());
            ADD_FAILURE() << "no error";
        } catch (const DownloadError& e) {
            EXPECT_EQ(std::string(e.what()), "no checksum for " + name + " - not used");
        }
        EXPECT_FALSE(fs::exists(final_path()));
        EXPECT_FALSE(fs::exists(part_path()));
        EXPECT_FALSE(fs::exists(models.path() / (name + ".bad")));
    }
}

// The test rigs' switch: pins left out, the declared checksum still required.
TEST_F(HubClientTest, WithoutPinsForTestsTheDeclaredChecksumIsStillRequired) {
    const HubFile other_pins{"org/repo", name, body.size() + 1, std::string(64, '0'), "lmgg"};
    ::setenv("VOCARRA_TEST_UNPINNED", "1", 1);
    hub.set_mode("ok");
    EXPECT_THROW(fetch_hub_file(other_pins, models.path()), DownloadError);
    hub.set_mode("linked");
    EXPECT_EQ(slurp(fetch_hub_file(other_pins, models.path())), body);
    ::unsetenv("VOCARRA_TEST_UNPINNED");
}

// Every rejected download: a clear error, nothing at the final path, no ".part" left
// to resume from a bad start. A finished file that fails its checks is kept as ".bad".
TEST_F(HubClientTest, RejectedDownloadsLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* mode;
        HubFile file;
        const char* message;
        bool set_aside;
    };
    const std::string wrong_hash(64, '0');
    const HubFile unpinned{"org/repo", name, {}, {}, "lmgg"};
    const Case cases[] = {
        {"html page", "html", model_file(body), "web page", false},
        {"html page, nothing pinned", "html", unpinned, "web page", false},
        {"missing file", "missing", model_file(body), "HTTP 404", false},
        {"wrong size", "ok", HubFile{"org/repo", name, body.size() + 1, sha256_hex(body), "lmgg"},
         "expected", true},
        {"wrong hash", "ok", HubFile{"org/repo", name, {}, wrong_hash, "lmgg"}, "SHA-256", true},
        {"wrong magic", "ok", HubFile{"org/repo", name, {}, sha256_hex(body), "GGUF"},
         "not a model file", false},
        {"declared hash", "lyinghash", unpinned, "SHA-256", true},
        {"declared size", "lyingsize", unpinned, "expected", true},
        {"more than declared", "shortsize", unpinned, "more bytes than the file has", true},
        {"pinned hash against declared", "linked",
         HubFile{"org/repo", name, {}, wrong_hash, "lmgg"}, "differs from the known one", true},
        {"pinned size against declared", "linked",
         HubFile{"org/repo", name, body.size() + 1, {}, "lmgg"}, "the hub declares", true},
        {"redirect to another scheme", "toftp", unpinned, "not allowed", false},
    };
    const fs::path bad = models.path() / (name + ".bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub.set_mode(c.mode);
        fs::remove(bad);
        try {
            fetch_hub_file(c.file, models.path());
            ADD_FAILURE() << "no error";
        } catch (const DownloadError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_FALSE(fs::exists(final_path()));
        EXPECT_FALSE(fs::exists(part_path()));
        EXPECT_EQ(fs::exists(bad), c.set_aside);
    }
}

TEST_F(HubClientTest, AnUnreachableServerIsReportedAsSuch) {
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:1", 1);
    try {
        fetch_hub_file(model_file(body), models.path());
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot reach the model hub"));
    }
    EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(HubClientTest, ParallelFetchesOfOneFileDoNotClash) {
    hub.set_mode("drop");
    std::deque<test::LimitedThread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] { fetch_hub_file(model_file(body), models.path()); });
    }
    for (auto& t : threads) {
        t.join("a fetch of the shared file");
    }
    EXPECT_EQ(slurp(final_path()), body);
}

}  // namespace
}  // namespace vocarra
