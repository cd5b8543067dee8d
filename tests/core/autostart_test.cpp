// The XDG autostart entry, under a temporary XDG_CONFIG_HOME and HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/platform/autostart.h"
#include "tests/support/env_value.h"
#include "tests/support/temp_dir.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;

using test::EnvValue;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AutostartTest : public ::testing::Test {
  protected:
    fs::path entry() const { return config / "autostart" / "app.vocarra.Vocarra.desktop"; }

    TempDir dir;
    fs::path config = dir.path() / "config";
    EnvValue home{"HOME", (dir.path() / "home").string()};
    EnvValue xdg{"XDG_CONFIG_HOME", config.string()};
};

TEST_F(AutostartTest, SwitchingOnWritesTheEntryAndOffRemovesIt) {
    EXPECT_FALSE(starts_with_session());
    set_starts_with_session(true, "/opt/vocarra/bin/vocarra");
    EXPECT_TRUE(starts_with_session());
    const std::string text = read_text(entry());
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    for (const char* line :
         {"\nType=Application\n", "\nName=Vocarra\n",
          "\nExec=\"/opt/vocarra/bin/vocarra\" --hidden\n", "\nIcon=app.vocarra.Vocarra\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    set_starts_with_session(true, "/opt/vocarra/bin/vocarra");  // again: the same entry
    EXPECT_EQ(read_text(entry()), text);

    set_starts_with_session(false, "/opt/vocarra/bin/vocarra");
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(starts_with_session());
    EXPECT_NO_THROW(set_starts_with_session(false, "/x"));  // nothing to remove
}

TEST_F(AutostartTest, TheStateIsThePresenceOfTheEntry) {
    struct Case {
        const char* text;
        bool starts;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=vocarra\n", true},  // written by hand
        {"", true},
        {"[Desktop Entry]\nExec=vocarra\nHidden=true\n", false},  // the desktop's "removed"
        {"[Desktop Entry]\nExec=vocarra\nHidden=false\n", true},
    };
    fs::create_directories(entry().parent_path());
    for (const Case& c : cases) {
        std::ofstream(entry(), std::ios::binary) << c.text;
        EXPECT_EQ(starts_with_session(), c.starts) << c.text;
    }
    fs::remove(entry());
    fs::create_directories(entry());  // a folder of that name is no entry
    EXPECT_FALSE(starts_with_session());
}

TEST_F(AutostartTest, TheConfigFolderFollowsXdgConfigHomeElseHome) {
    struct Case {
        std::optional<std::string> xdg;
        fs::path folder;
    };
    const fs::path home_config = dir.path() / "home" / ".config";
    const Case cases[] = {
        {std::nullopt, home_config},
        {std::string(""), home_config},
        {std::string("relative/config"), home_config},  // not absolute: ignored
        {(dir.path() / "elsewhere").string(), dir.path() / "elsewhere"},
    };
    for (const Case& c : cases) {
        EnvValue value("XDG_CONFIG_HOME", c.xdg);
        set_starts_with_session(true, "/usr/bin/vocarra");
        EXPECT_TRUE(fs::exists(c.folder / "autostart" / "app.vocarra.Vocarra.desktop"))
            << c.xdg.value_or("(unset)");
        EXPECT_TRUE(starts_with_session());
        set_starts_with_session(false, "/usr/bin/vocarra");
        EXPECT_FALSE(fs::exists(c.folder / "autostart" / "app.vocarra.Vocarra.desktop"));
    }
}

TEST_F(AutostartTest, TheProgramPathIsOneQuotedArgumentOfExec) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // The Exec value as it stands in the file: quoting escapes " ` $ \ with a backslash,
    // then the file's own escaping doubles every backslash and every per cent sign.
    const Case cases[] = {
        {"/home/ann/My Apps/vocarra", R"(Exec="/home/ann/My Apps/vocarra" --hidden)"},
        {"/tmp/a\"b/vocarra", R"(Exec="/tmp/a\\"b/vocarra" --hidden)"},
        {"/tmp/$HOME`x`/vocarra", R"(Exec="/tmp/\\$HOME\\`x\\`/vocarra" --hidden)"},
        {"/tmp/back\\slash/vocarra", R"(Exec="/tmp/back\\\\slash/vocarra" --hidden)"},
        {"/tmp/100%/vocarra", R"(Exec="/tmp/100%%/vocarra" --hidden)"},
    };
    for (const Case& c : cases) {
        set_starts_with_session(true, c.program);
        const std::string text = read_text(entry());
        EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos)
            << c.program << "\n"
            << text;
    }
}

TEST_F(AutostartTest, AnEntryThatCannotBeWrittenOrRemovedSaysWhy) {
    fs::create_directories(config);
    std::ofstream(config / "autostart") << "a file where the folder belongs";
    try {
        set_starts_with_session(true, "/usr/bin/vocarra");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((config / "autostart").string()), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(starts_with_session());

    fs::remove(config / "autostart");
    set_starts_with_session(true, "/usr/bin/vocarra");
    fs::permissions(config / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root removes files from a read-only folder all the same
        EXPECT_THROW(set_starts_with_session(false, "/usr/bin/vocarra"), std::runtime_error);
        EXPECT_TRUE(starts_with_session());
    }
    fs::permissions(config / "autostart", fs::perms::owner_all);
}

}  // namespace
}  // namespace vocarra
