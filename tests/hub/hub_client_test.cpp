#include "hub/hub_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <random>
#include <sstream>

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
    // This test's requests, one "{path} {Range or -}" per line.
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

TEST_F(HubClientTest, OnlyAPlainHttpEndpointAllowsPlainHttp) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://huggingface.co", "https"},   {"http://127.0.0.1:8080/mirror", "http,https"},
        {"HTTP://mirror.local", "http,https"}, {"ftp://mirror.local", "https"},
        {"httpx://mirror.local", "https"},
    };
    for (const auto& [endpoint, protocols] : cases) {
        EXPECT_EQ(allowed_protocols(endpoint), protocols) << endpoint;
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
    EXPECT_THAT(requests(), HasSubstr("/ok/org/repo/resolve/main/" + name + " -"));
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
    EXPECT_THAT(requests(), HasSubstr("/drop/org/repo/resolve/main/" + name + " bytes=150000-\n"));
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
// closes the connection: the second request asks for exactly the rest.
TEST_F(HubClientTest, ResumesAfterADroppedConnection) {
    ASSERT_EQ(body.size(), 300000u);
    hub.set_mode("drop");
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    const std::string url = "/drop/org/repo/resolve/main/" + name;
    EXPECT_EQ(requests(), url + " -\n" + url + " bytes=150000-\n");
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
                                                " bytes=" + std::to_string(partial) + "-\n"));
}

TEST_F(HubClientTest, AServerThatIgnoresRangesStillGivesTheRightFile) {
    std::ofstream(part_path(), std::ios::binary) << body.substr(0, 1000);
    hub.set_mode("norange");
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    // It asked for the rest; given the whole file instead, it started over from nothing.
    const std::string url = "/norange/org/repo/resolve/main/" + name;
    EXPECT_EQ(requests(), url + " bytes=1000-\n" + url + " -\n");
}

TEST_F(HubClientTest, ACompletePartFileIsCheckedAndMovedIntoPlace) {
    std::ofstream(part_path(), std::ios::binary) << body;
    EXPECT_EQ(slurp(fetch_hub_file(model_file(body), models.path())), body);
    EXPECT_FALSE(fs::exists(part_path()));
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
        {"missing file", "missing", model_file(body), "HTTP 404", false},
        {"wrong size", "ok", HubFile{"org/repo", name, body.size() + 1, {}, "lmgg"}, "expected",
         true},
        {"wrong hash", "ok", HubFile{"org/repo", name, {}, wrong_hash, "lmgg"}, "SHA-256", true},
        {"wrong magic", "ok", HubFile{"org/repo", name, {}, {}, "GGUF"}, "not a model file", false},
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
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] { fetch_hub_file(model_file(body), models.path()); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(slurp(final_path()), body);
}

}  // namespace
}  // namespace vocarra
