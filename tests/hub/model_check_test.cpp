// The model check in a child process (stand-in checker scripts), its memory of files that
// passed, and the rule that a damaged file in place is set aside and fetched once more.
#include "hub/model_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/local_hub.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A checker script that notes each run in "runs" and then does `body`; in use while it
// lives.
class FakeChecker {
  public:
    explicit FakeChecker(const std::string& body) {
        const auto script = dir_.path() / "check.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$1 $2\" >> '" << runs_file().string() << "'\n"
                              << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("VOCARRA_MODEL_CHECK", script.c_str(), 1);
    }
    ~FakeChecker() { ::unsetenv("VOCARRA_MODEL_CHECK"); }
    FakeChecker(const FakeChecker&) = delete;
    FakeChecker& operator=(const FakeChecker&) = delete;

    int runs() const {
        std::ifstream in(runs_file());
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
        }
        return n;
    }
    fs::path runs_file() const { return dir_.path() / "runs"; }

  private:
    test::ScratchDir dir_;
};

TEST(ModelCheck, TheCheckersEndIsTheVerdict) {
    struct Case {
        const char* body;
        ModelVerdict verdict;
    };
    const Case cases[] = {
        {"exit 0", ModelVerdict::passed},
        {"exit 10", ModelVerdict::damaged},          // cannot load
        {"exit 11", ModelVerdict::no_memory},        // not enough memory
        {"kill -ABRT $$", ModelVerdict::damaged},    // an engine's assertion
        {"kill -SEGV $$", ModelVerdict::damaged},    // a bad memory access
        {"kill -KILL $$", ModelVerdict::unchecked},  // the out-of-memory killer, a user
        {"exit 1", ModelVerdict::unchecked},         // not one of the checker's codes
        {"exec sleep 30", ModelVerdict::unchecked},  // out of time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        test::ScratchDir dir;
        const auto model = dir.path() / "model.bin";
        std::ofstream(model) << "lmgg model";
        FakeChecker checker(c.body);
        const auto start = std::chrono::steady_clock::now();
        const ModelCheck got = check_model_file(ModelKind::voice_filter, model, 2s);
        EXPECT_EQ(got.verdict, c.verdict) << got.reason;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(slurp(checker.runs_file()), "vad " + model.string() + "\n");
        EXPECT_EQ(fs::exists(dir.path() / "model.bin.checked"), c.verdict == ModelVerdict::passed);
    }
}

TEST(ModelCheck, AFileThatPassedIsNotCheckedAgainUntilItChanges) {
    test::ScratchDir dir;
    const auto model = dir.path() / "model.gguf";
    std::ofstream(model) << "GGUF one";
    FakeChecker checker("exit 0");
    EXPECT_EQ(check_model_file(ModelKind::cleanup, model).verdict, ModelVerdict::passed);
    EXPECT_EQ(check_model_file(ModelKind::cleanup, model).verdict, ModelVerdict::passed);
    EXPECT_EQ(checker.runs(), 1);
    // Checked as another kind of model: checked again.
    EXPECT_EQ(check_model_file(ModelKind::speech, model).verdict, ModelVerdict::passed);
    EXPECT_EQ(checker.runs(), 2);
    // Replaced by another file of the same size, or of another size.
    std::ofstream(model) << "GGUF two";
    fs::last_write_time(model, fs::last_write_time(model) + 1s);
    check_model_file(ModelKind::speech, model);
    EXPECT_EQ(checker.runs(), 3);
    std::ofstream(model) << "GGUF three";
    check_model_file(ModelKind::speech, model);
    EXPECT_EQ(checker.runs(), 4);
}

TEST(ModelCheck, WithoutACheckerProgramThereIsNoVerdict) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "model.bin") << "lmgg";
    ::setenv("VOCARRA_MODEL_CHECK", (dir.path() / "missing").c_str(), 1);
    EXPECT_EQ(check_model_file(ModelKind::speech, dir.path() / "model.bin").verdict,
              ModelVerdict::unchecked);
    ::unsetenv("VOCARRA_MODEL_CHECK");
}

TEST(FetchCheckedModel, ADamagedFileInPlaceIsSetAsideAndFetchedOnce) {
    struct Case {
        const char* name;
        bool in_place;
        std::vector<ModelVerdict> verdicts;  // of the checks in turn
        int fetches;
        bool set_aside;
        ModelVerdict result;
    };
    using V = ModelVerdict;
    const Case cases[] = {
        {"good in place", true, {V::passed}, 1, false, V::passed},
        {"damaged in place, good again", true, {V::damaged, V::passed}, 2, true, V::passed},
        {"damaged in place, damaged again", true, {V::damaged, V::damaged}, 2, true, V::damaged},
        {"damaged when just fetched", false, {V::damaged}, 1, false, V::damaged},
        {"short of memory: kept", true, {V::no_memory}, 1, false, V::no_memory},
        {"not checked: kept", true, {V::unchecked}, 1, false, V::unchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const auto file = dir.path() / "model.bin";
        if (c.in_place) {
            std::ofstream(file) << "old";
        }
        int fetches = 0;
        std::size_t checks = 0;
        const auto got = fetch_checked_model(
            ModelKind::speech, "Speech model", file,
            [&] {
                ++fetches;
                if (fetches > 1 || !c.in_place) {
                    std::ofstream(file) << "new";
                }
                return file;
            },
            [&](ModelKind, const fs::path&) {
                return ModelCheck{c.verdicts.at(checks++), "why"};
            });
        EXPECT_EQ(got.check.verdict, c.result);
        EXPECT_EQ(got.path, file);
        EXPECT_EQ(fetches, c.fetches);
        EXPECT_EQ(checks, c.verdicts.size());
        EXPECT_EQ(fs::exists(dir.path() / "model.bin.bad"), c.set_aside);
        if (c.set_aside) {
            EXPECT_EQ(slurp(dir.path() / "model.bin.bad"), "old");
            EXPECT_EQ(slurp(file), "new");
        }
    }
}

}  // namespace
}  // namespace vocarra
