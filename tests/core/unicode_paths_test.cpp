// File names in any script, from the environment to the open file: a user named José,
// Иван or 李明 has such a data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/platform/environment.h"
#include "tests/support/temp_dir.h"

namespace vocarra {
namespace {

const char* const USERS[] = {"Jos\u00e9", "\u0418\u0432\u0430\u043d", "\u674e\u660e"};

// Sets (or unsets, with nullopt) one environment variable for the life of the object.
class EnvironmentValue {
  public:
    EnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~EnvironmentValue() { set(old_); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PathText, NamesInAnyScriptGoThroughAPathUnchanged) {
    for (const std::string user : USERS) {
        SCOPED_TRACE(user);
        const fs::path p = fs::path("/home") / path_from_utf8(user) / "Vocarra";
        EXPECT_EQ(path_to_utf8(p), "/home/" + user + "/Vocarra");
        EXPECT_EQ(path_to_utf8(p.parent_path().filename()), user);
        EXPECT_EQ(path_from_utf8(path_to_utf8(p)), p);
    }
}

TEST(Environment, AVariableIsReadAsSetEmptyOrUnset) {
    const std::string value = std::string("/data/") + USERS[2];
    {
        EnvironmentValue v("VOCARRA_TEST_FOLDER", value);
        EXPECT_EQ(environment_text("VOCARRA_TEST_FOLDER"), value);
        EXPECT_EQ(environment_path("VOCARRA_TEST_FOLDER"), path_from_utf8(value));
    }
    {
        EnvironmentValue v("VOCARRA_TEST_FOLDER", std::string());
        EXPECT_EQ(environment_text("VOCARRA_TEST_FOLDER"), std::string());  // set, to nothing
        EXPECT_EQ(environment_path("VOCARRA_TEST_FOLDER"), fs::path());
    }
    EnvironmentValue v("VOCARRA_TEST_FOLDER", std::nullopt);
    EXPECT_EQ(environment_text("VOCARRA_TEST_FOLDER"), std::nullopt);
    EXPECT_EQ(environment_path("VOCARRA_TEST_FOLDER"), std::nullopt);
}

TEST(Environment, TheDataFolderAndLogLiveUnderAProfileNamedInAnyScript) {
    TempDir root;
    for (const std::string user : USERS) {
        SCOPED_TRACE(user);
        const fs::path roaming = root.path() / path_from_utf8(user) / "AppData" / "Roaming";
        const fs::path home = root.path() / path_from_utf8(user + "-home");
        struct Case {
            std::optional<std::string> appdata;
            fs::path parent;
        };
        const Case cases[] = {{path_to_utf8(roaming), roaming}, {std::nullopt, home}};
        for (const auto& c : cases) {
            EnvironmentValue appdata("APPDATA", c.appdata);
            EnvironmentValue home_value("HOME", path_to_utf8(home));
            const Paths p = locate_paths_from_environment();
            EXPECT_EQ(p.DATA_DIR, c.parent / "Vocarra");
            prepare_data_folder(p);
            EXPECT_TRUE(fs::is_directory(p.MODELS_DIR));
            set_log_file(p.LOG_FILE);
            log("started for", user);
            set_log_file({});
            EXPECT_NE(read_all(p.LOG_FILE).find("started for " + user), std::string::npos);
        }
    }
}

TEST(OpenCFile, WritesAndAppendsUnderAFolderNamedInAnyScript) {
    TempDir root;
    for (const char* user : USERS) {
        SCOPED_TRACE(user);
        const fs::path folder = root.path() / path_from_utf8(user);
        fs::create_directories(folder);
        const fs::path part = folder / "ggml-tiny.en-q8_0.bin.part";
        for (const char* mode : {"wb", "ab"}) {
            std::FILE* f = open_c_file(part, mode);
            ASSERT_NE(f, nullptr) << mode;
            std::fputs(mode, f);
            std::fclose(f);
        }
        EXPECT_EQ(read_all(part), "wbab");
    }
    EXPECT_EQ(open_c_file(root.path() / "missing" / "x.part", "wb"), nullptr);
}

TEST(ProgramArguments, ComeBackAsGiven) {
    std::string words[] = {"vocarra-model-check", "speech", std::string("/home/") + USERS[1]};
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(program_arguments(3, argv.data()),
              (std::vector<std::string>{words[0], words[1], words[2]}));
}

}  // namespace
}  // namespace vocarra
