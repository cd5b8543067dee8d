#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>

#include "core/data_file.h"
#include "core/history.h"
#include "core/json_file.h"
#include "core/settings.h"
#include "tests/support/temp_dir.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(SaveJson, FirstSettingsFileOfANewUser) {
    TempDir dir;
    Json s = DEFAULT_SETTINGS();
    s["disclaimer_accepted"] = true;
    save_json(dir.path() / "settings.json", s);
    EXPECT_EQ(read_file(dir.path() / "settings.json"),
              "{\r\n"
              " \"hotkey\": \"ctrl+alt\",\r\n"
              " \"mic\": null,\r\n"
              " \"cleanup_mode\": \"best\",\r\n"
              " \"whisper_model\": \"base.en\",\r\n"
              " \"sounds\": true,\r\n"
              " \"start_minimized\": false,\r\n"
              " \"vocab\": [],\r\n"
              " \"replacements\": [],\r\n"
              " \"disclaimer_accepted\": true\r\n"
              "}");
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
}

TEST(DumpJson, CorrectionPairTakesFourLines) {
    Json j = Json::object();
    j["replacements"] = Json::array({Json::array({"mira voss", "Mira Voss"})});
    EXPECT_EQ(dump_json(j),
              "{\r\n \"replacements\": [\r\n  [\r\n   \"mira voss\",\r\n   \"Mira Voss\"\r\n"
              "  ]\r\n ]\r\n}");
}

TEST(DumpJson, TextIsWrittenAsItselfWithOnlyTheNeededEscapes) {
    const std::string text = "Caf\u00e9 \u201cquoted\u201d \u2014 \U0001F600 a\"b\\c\nd\te\x01";
    EXPECT_EQ(dump_json(Json(text)),
              "\"Caf\u00e9 \u201cquoted\u201d \u2014 \U0001F600 a\\\"b\\\\c\\nd\\te\\u0001\"");
    EXPECT_EQ(Json::parse(dump_json(Json(text))).get<std::string>(), text);
}

TEST(DumpJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // Stray continuation byte, overlong form, surrogate, cut-off sequence, beyond U+10FFFF.
    const std::string text =
        "a\x80"
        "b \xC0\xAF \xED\xA0\x80 \xE2\x82 \xF5\x80\x80\x80 \u00e9";
    const std::string out = dump_json(Json(text));
    EXPECT_NO_THROW((void)Json::parse(out)) << out;
    const std::string R = "\uFFFD";
    EXPECT_EQ(Json::parse(out).get<std::string>(), "a" + R + "b " + R + R + " " + R + R + R + " " +
                                                       R + R + " " + R + R + R + R + " \u00e9");
}

TEST(FormatDecimal, ShortestTextWithADigitAfterThePoint) {
    const std::pair<double, const char*> cases[] = {
        {2.4, "2.4"},
        {12.0, "12.0"},
        {0.1, "0.1"},
        {123.4, "123.4"},
        {0.0, "0.0"},
        {-1.5, "-1.5"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e15, "1000000000000000.0"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(format_decimal(v), text) << v;
    }
}

TEST(LoadJson, MissingFileGivesDefaults) {
    TempDir dir;
    EXPECT_EQ(load_json(dir.path() / "settings.json", DEFAULT_SETTINGS()), DEFAULT_SETTINGS());
    EXPECT_EQ(load_json(dir.path() / "history.json", Json::array()), Json::array());
}

TEST(LoadJson, StoredKeysLaidOverDefaultsExtraKeysAfter) {
    TempDir dir;
    const fs::path f = dir.path() / "settings.json";
    write_file(f, R"({"zeta": 1, "hotkey": "f8", "alpha": [true]})");
    Json s = load_json(f, DEFAULT_SETTINGS());
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"hotkey", "mic", "cleanup_mode", "whisper_model",
                                              "sounds", "start_minimized", "vocab", "replacements",
                                              "disclaimer_accepted", "zeta", "alpha"}));
    EXPECT_EQ(s["hotkey"], "f8");
    save_json(f, s);
    EXPECT_NE(
        read_file(f).find(" \"disclaimer_accepted\": false,\r\n \"zeta\": 1,\r\n \"alpha\": [\r\n"),
        std::string::npos);
}

std::string nested(std::size_t depth) {
    return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(LoadJson, UnusableFilesGiveDefaultsAndAreKeptAsBackup) {
    struct Case {
        const char* name;
        std::string bytes;
        bool settings;  // else history
        const char* reason;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"not json", "{\"hotkey\": ", true, "not valid JSON"},
        {"byte-order mark", "\xEF\xBB\xBF{\"hotkey\": \"f8\"}", true, "byte-order mark"},
        {"invalid UTF-8", "{\"hotkey\": \"\xff\xfe\"}", true, "not valid JSON"},
        {"NUL bytes after the value", "{\"hotkey\": \"f8\"}\0\0{"s, true, "NUL bytes"},
        {"NUL inside a text", "{\"hotkey\": \"f\0\x38\"}"s, true, "NUL bytes"},
        {"number out of range", "{\"mic\": 1e999}", true, "not valid JSON"},
        {"nested 200000 deep", nested(200000), true, "nested more than 128 levels deep"},
        {"nested one too deep", nested(MAX_JSON_DEPTH), true, "nested more than"},
        {"top-level list", "[1, 2]", true, "it holds array, not an object"},
        {"top-level string", "\"x\"", true, "it holds string"},
        {"top-level number", "3", true, "it holds number"},
        {"top-level null", "null", true, "it holds null"},
        {"history not json", "[{\"time\": ", false, "not valid JSON"},
        {"history an object", "{\"time\": \"x\"}", false, "it holds object, not array"},
        {"history nested deep", "[" + nested(300000) + "]", false, "nested more than"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path f = dir.path() / (c.settings ? "settings.json" : "history.json");
        write_file(f, c.bytes);
        const Json& def = c.settings ? DEFAULT_SETTINGS() : Json::array();
        const LoadedJson loaded = read_json(f, def);
        EXPECT_EQ(loaded.value, def) << c.name;
        EXPECT_EQ(loaded.file, StoredFile::SetAside) << c.name;
        EXPECT_NE(loaded.reason.find(c.reason), std::string::npos)
            << c.name << ": " << loaded.reason;
        EXPECT_EQ(read_file(f.string() + ".bad"), c.bytes) << c.name;
        EXPECT_EQ(read_file(f), c.bytes) << c.name << ": the file itself stays until a save";
        EXPECT_EQ(fs::status(f.string() + ".bad").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.name;
    }
}

TEST(LoadJson, NestingUpToTheLimitAndLargeValuesAreRead) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"nested to the limit", nested(MAX_JSON_DEPTH - 1)},
        {"brackets inside texts do not count", "{\"x\": \"" + std::string(5000, '[') + "\\\"[\"}"},
        {"whole number past 64 bits", "{\"mic\": 123456789012345678901234567890}"},
        {"large decimals", "{\"mic\": -1.7e308, \"sounds\": 4.9e-324}"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path f = dir.path() / "settings.json";
        write_file(f, c.bytes);
        const LoadedJson loaded = read_json(f, DEFAULT_SETTINGS());
        EXPECT_EQ(loaded.file, StoredFile::Read) << c.name << ": " << loaded.reason;
        EXPECT_FALSE(fs::exists(f.string() + ".bad")) << c.name;
        const Settings settings(loaded.value);
        EXPECT_EQ(settings.mic(), std::nullopt) << c.name;  // not a device number: the default
        EXPECT_TRUE(settings.sounds()) << c.name;
    }
}

TEST(LoadJson, AFileLargerThanTheLimitIsSetAsideUnread) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    {
        std::ofstream out(f, std::ios::binary);
        out << "[\"";
        const std::string block(1 << 20, 'a');
        for (std::uintmax_t n = 0; n <= MAX_JSON_FILE_BYTES >> 20; ++n) {
            out << block;
        }
        out << "\"]";
    }
    const LoadedJson loaded = read_json(f, Json::array());
    EXPECT_EQ(loaded.value, Json::array());
    EXPECT_EQ(loaded.file, StoredFile::SetAside);
    EXPECT_EQ(loaded.reason, "larger than 64 MB");
    EXPECT_EQ(fs::file_size(f.string() + ".bad"), fs::file_size(f));
}

TEST(LoadJson, AFileThatCannotBeReadIsNeitherCopiedNorToBeSavedOver) {
    TempDir dir;
    const fs::path folder = dir.path() / "settings.json";
    fs::create_directories(folder);
    const fs::path fifo = dir.path() / "history.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // reading it would wait for a writer
    struct Case {
        fs::path path;
        const Json& def;
        const char* reason;
    };
    const Json empty = Json::array();
    for (const Case& c : {Case{folder, DEFAULT_SETTINGS(), "it is a folder"},
                          Case{fifo, empty, "it is not a regular file"}}) {
        const LoadedJson loaded = read_json(c.path, c.def);
        EXPECT_EQ(loaded.value, c.def) << c.path;
        EXPECT_EQ(loaded.file, StoredFile::Unreadable) << c.path;
        EXPECT_EQ(loaded.reason, c.reason);
        EXPECT_FALSE(fs::exists(c.path.string() + ".bad")) << c.path;
    }
}

TEST(LoadJson, UnparseableFileWhoseCopyCannotBeMadeIsNotToBeSavedOver) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    write_file(f, "damaged");
    // Every name a copy could take holds another file already.
    for (int n = 0; n < 1000; ++n) {
        write_file(f.string() + (n == 0 ? std::string(".bad") : ".bad" + std::to_string(n)),
                   "other " + std::to_string(n));
    }
    const LoadedJson loaded = read_json(f, Json::array());
    EXPECT_EQ(loaded.file, StoredFile::Unreadable);
    EXPECT_NE(loaded.reason.find("no copy could be kept"), std::string::npos) << loaded.reason;
    EXPECT_EQ(read_file(f), "damaged");
}

TEST(LoadJson, SecondBackupDoesNotOverwriteTheFirst) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    write_file(f, "first");
    load_json(f, Json::array());
    write_file(f, "second");
    load_json(f, Json::array());
    EXPECT_EQ(read_file(f.string() + ".bad"), "first");
    EXPECT_EQ(read_file(f.string() + ".bad1"), "second");
}

TEST(LoadJson, TheSameDamagedFileIsCopiedOnce) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    write_file(f, "damaged");
    for (int start = 0; start < 3; ++start) {
        EXPECT_EQ(read_json(f, Json::array()).file, StoredFile::SetAside);
    }
    EXPECT_EQ(read_file(f.string() + ".bad"), "damaged");
    EXPECT_FALSE(fs::exists(f.string() + ".bad1"));
}

TEST(DataFile, AFileThatCouldNotBeReadIsNeverSavedOver) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    fs::create_directories(f);  // exists, cannot be read
    DataFile file(f);
    EXPECT_EQ(file.load(Json::array()), Json::array());
    EXPECT_TRUE(file.locked());
    try {
        file.save(Json::array({1}));
        ADD_FAILURE() << "the save went through";
    } catch (const SaveRefused& e) {
        EXPECT_STREQ(e.what(), "Can't read history.json - not saving over it");
    }
    EXPECT_TRUE(fs::is_directory(f));
    EXPECT_FALSE(fs::exists(f.string() + ".tmp"));
}

TEST(DataFile, ASetAsideOrMissingFileIsSavedAsUsual) {
    TempDir dir;
    for (const char* bytes : {"damaged", ""}) {
        const fs::path f = dir.path() / "settings.json";
        fs::remove(f);
        if (*bytes != '\0') {
            write_file(f, bytes);
        }
        DataFile file(f);
        Json s = file.load(DEFAULT_SETTINGS());
        EXPECT_FALSE(file.locked());
        s["disclaimer_accepted"] = true;
        file.save(s);
        EXPECT_EQ(load_json(f, DEFAULT_SETTINGS()), s);
    }
}

TEST(SaveJson, TheFileIsForTheUserAlone) {
    TempDir dir;
    const mode_t before = ::umask(0);  // even where the process umask would allow more
    save_json(dir.path() / "history.json", Json::array());
    ::umask(before);
    EXPECT_EQ(fs::status(dir.path() / "history.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SaveJson, RoundTripOfHistoryEntries) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    Json list = Json::array();
    for (double s : {2.4, 12.0, 0.1, 123.4}) {
        list.push_back(history_entry_to_json({"2026-12-14T09:05:01", "caf\u00e9 \u201cok\u201d",
                                              "line\nbreak", s, CleanupMode::Best}));
    }
    save_json(f, list);
    const std::string bytes = read_file(f);
    EXPECT_NE(bytes.find("\"seconds\": 12.0,"), std::string::npos);
    EXPECT_NE(bytes.find("\"seconds\": 123.4,"), std::string::npos);
    EXPECT_NE(bytes.find("\"clean\": \"line\\nbreak\""), std::string::npos);
    EXPECT_EQ(bytes.back(), ']');
    const Json back = load_json(f, Json::array());
    EXPECT_EQ(back, list);
    EXPECT_EQ(history_entry_from_json(back[1])->seconds, 12.0);
}

TEST(SaveJson, NumbersWithoutAJsonFormReadBackAsNull) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    const double inf = std::numeric_limits<double>::infinity();
    Json list = Json::array();
    for (double s : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        list.push_back(
            history_entry_to_json({"2026-12-14T09:05:01", "raw", "clean", s, CleanupMode::Best}));
    }
    list.push_back(Json::object({{"nested", Json::array({inf, 1.5})}}));
    save_json(f, list);

    const Json back = load_json(f, Json::array());
    EXPECT_FALSE(fs::exists(f.string() + ".bad")) << read_file(f);
    ASSERT_EQ(back.size(), list.size()) << read_file(f);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(back[i]["seconds"].is_null()) << back[i];
        EXPECT_EQ(back[i]["clean"], "clean");
        EXPECT_FALSE(history_entry_from_json(back[i])->seconds);
    }
    EXPECT_EQ(back[3], Json::parse(R"({"nested": [null, 1.5]})"));
}

TEST(SaveJson, FailedSaveLeavesThePreviousFileWhole) {
    TempDir dir;
    const fs::path f = dir.path() / "history.json";
    save_json(f, Json::array({1}));
    // A folder where the temporary file would go makes the save fail.
    fs::create_directories(dir.path() / "history.json.tmp");
    EXPECT_ANY_THROW(save_json(f, Json::array({1, 2})));
    EXPECT_EQ(read_file(f), "[\r\n 1\r\n]");
}

TEST(HistoryEntryFromJson, EntriesWithoutTheTextsAreNotShown) {
    EXPECT_FALSE(history_entry_from_json(Json::parse(R"({"time":"t","raw":"r"})")));
    EXPECT_FALSE(history_entry_from_json(Json::parse(R"({"time":"t","raw":"r","clean":3})")));
    EXPECT_FALSE(history_entry_from_json(Json::parse(R"([1])")));
    auto e = history_entry_from_json(Json::parse(R"({"time":"t","raw":"r","clean":"c","mode":7})"));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->seconds);
    EXPECT_FALSE(e->mode);
}

TEST(HistoryEntryFromJson, TheQuickCleanupOfABusyMachineIsKeptBesideTheMode) {
    struct Case {
        const char* stored;  // the "quick_cleanup" field as stored, or none
        std::optional<QuickCleanup> read;
    };
    const std::vector<Case> cases = {
        {nullptr, std::nullopt},  // entries from before the field, and without a fallback
        {R"("last part")", QuickCleanup::LastPart},
        {R"("all")", QuickCleanup::All},
        {R"("some")", std::nullopt},
        {"3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        std::string text = R"({"time":"t","raw":"r","clean":"c","mode":"best")";
        if (c.stored) {
            text += std::string(R"(,"quick_cleanup":)") + c.stored;
        }
        const auto e = history_entry_from_json(Json::parse(text + "}"));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->mode, CleanupMode::Best) << "the mode keeps meaning the setting";
        EXPECT_EQ(e->quick_cleanup, c.read);
        if (c.read) {
            // Written back as it was read.
            EXPECT_EQ(history_entry_to_json(*e)["quick_cleanup"], Json::parse(c.stored));
        } else {
            EXPECT_FALSE(history_entry_to_json(*e).contains("quick_cleanup"));
        }
    }
}

// The language a dictation was heard in: kept when stored, none for entries from before it
// was (or a value that is not a text), written back as read.
TEST(HistoryEntryFromJson, TheLanguageOfTheDictationIsKept) {
    struct Case {
        const char* stored;  // the "language" field as stored, or none
        std::optional<Language> read;
    };
    const std::vector<Case> cases = {
        {nullptr, std::nullopt}, {R"("de")", Language{"de"}}, {R"("en")", ENGLISH},
        {R"("")", std::nullopt}, {"7", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        std::string text = R"({"time":"t","raw":"r","clean":"c","seconds":1.5,"mode":"fast")";
        if (c.stored) {
            text += std::string(R"(,"language":)") + c.stored;
        }
        const auto e = history_entry_from_json(Json::parse(text + "}"));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->clean, "c");
        EXPECT_EQ(e->mode, CleanupMode::Fast);
        EXPECT_EQ(e->language, c.read);
        const Json back = history_entry_to_json(*e);
        if (c.read) {
            EXPECT_EQ(back["language"], Json::parse(c.stored));
            EXPECT_EQ(std::prev(back.end()).key(), "language") << "after the older fields";
        } else {
            EXPECT_FALSE(back.contains("language"));
        }
    }
}

TEST(RoundToTenth, CorrectDecimalRounding) {
    EXPECT_EQ(round_to_tenth(2.449999), 2.4);
    EXPECT_EQ(round_to_tenth(0.05), 0.1);  // 0.05 is stored a little above 0.05
    EXPECT_EQ(round_to_tenth(0.25), 0.2);  // exactly half: to even
    EXPECT_EQ(round_to_tenth(11.96), 12.0);
}

// ---------------------------------------------------------------------------------------
// The writer against an independent one: Python's json.dumps(indent=1, ensure_ascii=False).

Json random_value(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 5 : 7);
    static const std::vector<std::string> pieces = {
        "a",    "Z", " ",      "\"",     "\\",     "\n",         "\r",     "\t",  "\x01", "\x1f",
        "\x7f", "/", "\u00e9", "\u201c", "\u2014", "\U0001F600", "\u0000", "key", "0"};
    auto random_text = [&] {
        std::string s;
        const int n = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int i = 0; i < n; ++i) {
            s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        }
        return s;
    };
    switch (kind(rng)) {
        case 0:
            return nullptr;
        case 1:
            return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        case 2:
            return std::uniform_int_distribution<std::int64_t>(-1'000'000'000'000, 1'000'000)(rng);
        case 3: {
            const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-7, 18)(rng));
            return std::round(std::uniform_real_distribution<double>(-1, 1)(rng) * 1000) / 10 *
                   scale;
        }
        case 4:
        case 5:
            return random_text();
        case 6: {
            Json a = Json::array();
            const int n = std::uniform_int_distribution<int>(0, 4)(rng);
            for (int i = 0; i < n; ++i) {
                a.push_back(random_value(rng, depth + 1));
            }
            return a;
        }
        default: {
            Json o = Json::object();
            const int n = std::uniform_int_distribution<int>(0, 4)(rng);
            for (int i = 0; i < n; ++i) {
                o[random_text()] = random_value(rng, depth + 1);
            }
            return o;
        }
    }
}

TEST(DumpJson, SameBytesAsPythonJsonDumps) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 not available";
    }
    TempDir dir;
    std::mt19937 rng(20261214);
    std::vector<Json> values;
    {
        std::ofstream in(dir.path() / "values.jsonl", std::ios::binary);
        for (int i = 0; i < 400; ++i) {
            values.push_back(random_value(rng, 0));
            in << values.back().dump() << "\n";
        }
    }
    const std::string script =
        "import json,sys\n"
        "out=open(sys.argv[2],'w',encoding='utf-8',newline='')\n"
        "for line in open(sys.argv[1],encoding='utf-8'):\n"
        "    v=json.loads(line)\n"
        "    out.write(json.dumps(v,indent=1,ensure_ascii=False).replace('\\n','\\r\\n')+'\\0')\n";
    write_file(dir.path() / "dump.py", script);
    const std::string cmd = "python3 " + (dir.path() / "dump.py").string() + " " +
                            (dir.path() / "values.jsonl").string() + " " +
                            (dir.path() / "python.out").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string expected = read_file(dir.path() / "python.out");
    std::size_t pos = 0;
    for (const auto& v : values) {
        const std::size_t end = expected.find('\0', pos);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(dump_json(v), expected.substr(pos, end - pos)) << v.dump();
        pos = end + 1;
    }
}

}  // namespace
}  // namespace vocarra
