// The record of other programs' lowered sound, kept for after a kill: one file and one
// set of rules for every backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/ducking/lowered_record.h"
#include "tests/support/temp_dir.h"

namespace vocarra::test {
namespace {

using ::testing::IsEmpty;

// Reads the bytes untranslated. A file that cannot be opened gives an empty string, because the
// iterator is at its end from the start.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a read straight afterwards finds the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

// Volumes are compared with plain equality and no tolerance, so a level that lost its last bits on
// the way through the file counts as different.
bool same(const LoweredStream& a, const LoweredStream& b) {
    return a.stream == b.stream && a.pid == b.pid && a.program == b.program &&
           a.original == b.original && a.lowered == b.lowered;
}

// PulseAudio's whole channel volumes, and a Windows session's level, which must read back
// bit for bit: the next start compares it with the level the session has then.
TEST(LoweredRecord, WhatIsKeptReadsBackExactly) {
    TempDir dir;
    const auto file = dir.path() / "lowered_sound.json";
    const float level = 0.8f;
    // The second entry carries backslashes, braces, bars and percent signs in its names, so it
    // also checks that text survives the file's escaping. Its lowered level, 0.8f * 0.3f, has no
    // short decimal form.
    const std::vector<LoweredStream> kept = {
        {"12", "4321", "", {40000, 40000}, {26777, 26777}},
        {"{0.0.0.00000000}.{a1}|\\Device\\HarddiskVolume3\\player.exe%b{00000000}|1%b4321",
         "4321",
         "{0.0.0.00000000}.{a1}|\\Device\\HarddiskVolume3\\player.exe%b{00000000}",
         {level},
         {level * 0.3f}},
    };
    keep_lowered(file, kept);
    const std::vector<LoweredStream> read = read_lowered(file);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(same(read[0], kept[0]));
    EXPECT_TRUE(same(read[1], kept[1]));
    // The level is narrowed to float before comparing, since the value written was a float.
    // Equality is exact on purpose: a near match would not do for the later comparison with the
    // session's level.
    EXPECT_EQ(static_cast<float>(read[1].lowered[0]), level * 0.3f);
    // Whole volumes stay whole numbers in the file.
    EXPECT_NE(file_text(file).find("40000,"), std::string::npos) << file_text(file);
    EXPECT_EQ(file_text(file).find("40000.0"), std::string::npos) << file_text(file);
    // The file stays until the streams are back.
    EXPECT_TRUE(std::filesystem::exists(file));
    forget_lowered(file);
    EXPECT_FALSE(std::filesystem::exists(file));

    // The record is written again first, so that the empty list below has a file to remove.
    keep_lowered(file, kept);
    keep_lowered(file, {});
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing lowered: no record";
}

TEST(LoweredRecord, OnlyWholeEntriesAreRead) {
    TempDir dir;
    const auto file = dir.path() / "lowered_sound.json";
    EXPECT_THAT(read_lowered(file), IsEmpty()) << "no file";
    // From the third entry on, each breaks one rule: a pid that is a number, an empty stream, no
    // original volumes, a negative volume, a volume given as text, no lowered volumes, a program
    // that is not text, and last three values that are not objects.
    write_file(file, R"([
        {"stream": "7", "pid": "10", "original": [100], "lowered": [30]},
        {"index": 8, "pid": "10", "original": [100, 90], "lowered": [30, 27]},
        {"stream": "9", "pid": 10, "original": [100], "lowered": [30]},
        {"stream": "", "pid": "10", "original": [100], "lowered": [30]},
        {"stream": "9", "pid": "10", "original": [], "lowered": [30]},
        {"stream": "9", "pid": "10", "original": [-1], "lowered": [30]},
        {"stream": "9", "pid": "10", "original": ["100"], "lowered": [30]},
        {"stream": "9", "pid": "10", "original": [100]},
        {"stream": "9", "pid": "10", "program": 3, "original": [100], "lowered": [30]},
        "9", null, []
    ])");
    const std::vector<LoweredStream> read = read_lowered(file);
    // Two of the twelve entries survive, in file order: a bad entry is dropped alone and does not
    // spoil the rest.
    ASSERT_EQ(read.size(), 2u);
    // The entry has no "program", which reads as an empty name, while a program of the wrong type
    // rejects its entry.
    EXPECT_TRUE(same(read[0], {"7", "10", "", {100}, {30}}));
    // The record's older form named PulseAudio's stream by its index alone.
    EXPECT_TRUE(same(read[1], {"8", "10", "", {100, 90}, {30, 27}}));

    // A file that does not parse reads like a missing one, as an empty list and without an
    // exception.
    write_file(file, "not json");
    EXPECT_THAT(read_lowered(file), IsEmpty());
}

TEST(LoweredRecord, PutBackOnlyWhatIsStillAsItWasLeft) {
    const std::vector<LoweredStream> kept = {
        {"12", "4321", "", {40000, 40000}, {26777, 26777}},
        {"session-a", "77", "player", {0.8}, {0.24}},
    };
    struct Case {
        const char* what;
        std::string stream;
        std::string pid;
        std::string program;
        StreamVolume now;
        // The volume to restore, or nullopt when the stream must be left alone.
        std::optional<StreamVolume> back;
    };
    // A match needs the current volume to equal the lowered one in every channel: {30000, 26777}
    // fails on its first channel alone. The stream must then agree in both name and pid, as a
    // freed index can be given to another process, or else share a program name that is not empty.
    // Thus session-b with pid 78 gets 0.8 back through "player".
    const std::vector<Case> cases = {
        {"the stream as it was left", "12", "4321", "", {26777, 26777}, StreamVolume{40000, 40000}},
        {"its volume set by the user meanwhile", "12", "4321", "", {30000, 26777}, std::nullopt},
        {"a later stream given the freed index", "12", "999", "", {26777, 26777}, std::nullopt},
        {"another stream", "13", "4321", "", {26777, 26777}, std::nullopt},
        {"the session as it was left", "session-a", "77", "player", {0.24}, StreamVolume{0.8}},
        {"a later session of the program, given the remembered level",
         "session-b",
         "78",
         "player",
         {0.24},
         StreamVolume{0.8}},
        {"a later session of the program at another level",
         "session-b",
         "78",
         "player",
         {0.5},
         std::nullopt},
        {"another program at the lowered level", "session-c", "79", "other", {0.24}, std::nullopt},
        {"no program name never matches by program",
         "99",
         "4321",
         "",
         {26777, 26777},
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volume_to_put_back(kept, c.stream, c.pid, c.program, c.now), c.back) << c.what;
    }
    EXPECT_EQ(volume_to_put_back({}, "12", "4321", "", {26777, 26777}), std::nullopt);
}

}  // namespace
}  // namespace vocarra::test
