#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "core/private_folder.h"
#include "tests/support/temp_dir.h"

namespace vocarra {
namespace {

TEST(LocatePaths, ParentFolderFollowsAppdata) {
    struct Case {
        std::optional<std::string> appdata;
        fs::path expected_parent;
    };
    const Case cases[] = {
        {std::string("/x/roaming"), "/x/roaming"},
        {std::nullopt, "/home/me"},  // not set at all: the home folder
        {std::string(""), ""},       // set but empty: relative to the working folder
    };
    for (const auto& c : cases) {
        const Paths p = locate_paths(c.appdata, "/home/me");
        EXPECT_EQ(p.DATA_DIR, c.expected_parent / "Vocarra");
        EXPECT_EQ(p._OLD_DIR, c.expected_parent / "Sonvela");
        EXPECT_EQ(p.MODELS_DIR, p.DATA_DIR / "models");
        EXPECT_EQ(p.SETTINGS_FILE, p.DATA_DIR / "settings.json");
        EXPECT_EQ(p.HISTORY_FILE, p.DATA_DIR / "history.json");
        EXPECT_EQ(p.LOG_FILE, p.DATA_DIR / "vocarra.log");
    }
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PrepareDataFolder, OnlyTheOldFolderIsMovedOver) {
    TempDir parent;
    const Paths p = locate_paths(parent.path().string(), "/unused");
    write_file(p._OLD_DIR / "settings.json", "{}");
    write_file(p._OLD_DIR / "models" / "m.bin", "model");

    prepare_data_folder(p);

    EXPECT_FALSE(fs::exists(p._OLD_DIR));
    EXPECT_EQ(read_file(p.SETTINGS_FILE), "{}");
    EXPECT_EQ(read_file(p.MODELS_DIR / "m.bin"), "model");
}

TEST(PrepareDataFolder, BothExistNothingMoves) {
    TempDir parent;
    const Paths p = locate_paths(parent.path().string(), "/unused");
    write_file(p._OLD_DIR / "settings.json", "old");
    write_file(p.SETTINGS_FILE, "new");

    prepare_data_folder(p);

    EXPECT_EQ(read_file(p._OLD_DIR / "settings.json"), "old");
    EXPECT_EQ(read_file(p.SETTINGS_FILE), "new");
    EXPECT_TRUE(fs::is_directory(p.MODELS_DIR));
}

TEST(PrepareDataFolder, NeitherExistsGivesEmptyFolders) {
    TempDir parent;
    const Paths p = locate_paths((parent.path() / "deep" / "er").string(), "/unused");

    prepare_data_folder(p);

    EXPECT_TRUE(fs::is_directory(p.MODELS_DIR));
    EXPECT_TRUE(fs::is_empty(p.MODELS_DIR));
    EXPECT_EQ(std::distance(fs::directory_iterator(p.DATA_DIR), fs::directory_iterator()), 1);
}

TEST(PrepareDataFolder, UncreatableFolderThrows) {
    TempDir parent;
    write_file(parent.path() / "Vocarra", "a file where the folder should be");
    const Paths p = locate_paths(parent.path().string(), "/unused");
    EXPECT_THROW(prepare_data_folder(p), fs::filesystem_error);
}

TEST(PrepareDataFolder, FailedMoveOfTheOldFolderIsLoggedWithItsReason) {
    TempDir parent;
    TempDir log_dir;
    const fs::path previous_log = log_file();
    set_log_file(log_dir.path() / "vocarra.log");
    const Paths p = locate_paths(parent.path().string(), "/unused");
    write_file(p._OLD_DIR / "settings.json", "old");
    // A link to nowhere in place of the new folder: the move is refused, and so is the
    // new folder.
    fs::create_directory_symlink(parent.path() / "nowhere" / "Vocarra", p.DATA_DIR);

    EXPECT_THROW(prepare_data_folder(p), fs::filesystem_error);
    set_log_file(previous_log);

    const std::string reason = std::make_error_code(std::errc::not_a_directory).message();
    EXPECT_NE(read_file(log_dir.path() / "vocarra.log")
                  .find("Couldn't move the old folder " + p._OLD_DIR.string() + " to " +
                        p.DATA_DIR.string() + " - " + reason + "\r\n"),
              std::string::npos)
        << read_file(log_dir.path() / "vocarra.log");
    EXPECT_EQ(read_file(p._OLD_DIR / "settings.json"), "old");
}

TEST(MakeFolderPrivate, NarrowsEverythingInsideButNotWhatLinksPointTo) {
    TempDir parent;
    const fs::path data = parent.path() / "Vocarra";
    const fs::path outside = parent.path() / "outside.txt";
    write_file(data / "settings.json", "{}");
    write_file(data / "models" / "ggml-base.en.bin", "model");
    write_file(outside, "not ours");
    fs::create_symlink(outside, data / "link.txt");
    const auto wide = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
    const auto wide_folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    for (const fs::path& f :
         {data / "settings.json", data / "models" / "ggml-base.en.bin", outside}) {
        fs::permissions(f, wide);
    }
    fs::permissions(data, wide_folder);
    fs::permissions(data / "models", wide_folder);

    EXPECT_EQ(make_folder_private(data), 4);
    const auto mode = [](const fs::path& p) {
        return fs::status(p).permissions() & fs::perms::all;
    };
    const auto file_mode = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(mode(data), fs::perms::owner_all);
    EXPECT_EQ(mode(data / "models"), fs::perms::owner_all);
    EXPECT_EQ(mode(data / "settings.json"), file_mode);
    EXPECT_EQ(mode(data / "models" / "ggml-base.en.bin"), file_mode);
    EXPECT_EQ(mode(outside), wide) << "a link's target is left alone";
    EXPECT_EQ(make_folder_private(data), 0) << "private already: nothing to say";
}

TEST(ResourcePath, JoinsWithoutChecking) {
    const fs::path p = resource_path("icon.png");
    EXPECT_EQ(p.filename(), "icon.png");
    EXPECT_TRUE(p.is_absolute());
}

TEST(ResourcePath, BuildTreeThenInstalledLayoutThenBesideTheProgram) {
    TempDir root;
    const fs::path r = root.path();
    fs::create_directories(r / "build" / "app" / "resources");
    fs::create_directories(r / "usr" / "lib" / "vocarra");
    fs::create_directories(r / "usr" / "share" / "vocarra");
    fs::create_directories(r / "opt" / "lib" / "other");
    fs::create_directories(r / "opt" / "share" / "vocarra");
    fs::create_directories(r / "bare");
    struct Case {
        fs::path program_dir;
        fs::path expected;
    };
    const Case cases[] = {
        {r / "build" / "app", r / "build" / "app" / "resources" / "icon.png"},
        {r / "usr" / "lib" / "vocarra", r / "usr" / "share" / "vocarra" / "icon.png"},
        // Another program's folder is no installed layout of this one.
        {r / "opt" / "lib" / "other", r / "opt" / "lib" / "other" / "icon.png"},
        {r / "bare", r / "bare" / "icon.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resource_path_for(c.program_dir, "icon.png"), c.expected) << c.program_dir;
    }
}

}  // namespace
}  // namespace vocarra
