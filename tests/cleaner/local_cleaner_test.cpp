// LocalCleaner with stand-in models: lookup, loading, answer rules, guarding.
#include "text/cleaner/local_cleaner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "core/model_files.h"
#include "tests/cleaner/cleaner_test_util.h"
#include "tests/support/gate.h"
#include "tests/support/limited_wait.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/piece_prompt.h"
#include "text/text.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using test::Gate;
using test::LimitedThread;
using test::LogCapture;
using test::StatusLog;
using test::stop_unless_ended;
using test::WAIT_LIMIT;
using ::testing::ElementsAre;

const std::string LOADING(STATUS_LOADING);
const std::string READY(STATUS_READY);
const std::string DOWNLOADING(STATUS_DOWNLOADING);
const std::string UNAVAILABLE(STATUS_UNAVAILABLE);

// A stand-in model that answers through a function and notes how it was used.
class FakeModel : public ChatModel {
  public:
    using Answer = std::function<std::string(const std::string&, const std::string&, int)>;
    using RequestAnswer = std::function<std::string(const ChatRequest&)>;
    explicit FakeModel(Answer answer, std::atomic<int>* alive = nullptr)
        : FakeModel(RequestAnswer([answer = std::move(answer)](const ChatRequest& r) {
                        return answer(r.system, r.user, r.max_tokens);
                    }),
                    alive) {}
    explicit FakeModel(RequestAnswer answer, std::atomic<int>* alive = nullptr)
        : answer_(std::move(answer)), alive_(alive) {
        if (alive_) {
            ++*alive_;
        }
    }
    ~FakeModel() override {
        if (alive_) {
            --*alive_;
        }
    }
    void prepare(const std::string& system) override { prepared.push_back(system); }
    void prepare_turn(const ChatRequest& next) override { turns_prepared.push_back(next); }
    std::string complete(const ChatRequest& request) override {
        requests.push_back(request);
        return answer_(request);
    }
    std::vector<std::string> prepared;
    std::vector<ChatRequest> requests;
    std::vector<ChatRequest> turns_prepared;

  private:
    RequestAnswer answer_;
    std::atomic<int>* alive_;
};

FakeModel::Answer fixed(std::string answer) {
    return [answer](const std::string&, const std::string&, int) { return answer; };
}

// A cleaner in a scratch folder whose model "file" is found in the models folder.
struct Rig {
    TempDir dir;
    fs::path models = dir.path() / "data" / "models";
    fs::path program = dir.path() / "program";
    StatusLog status;

    Rig() { test::write_file(models / cleanup_model().file, "GGUF"); }

    std::unique_ptr<LocalCleaner> make(LocalCleanerOptions options) {
        // Stand-in model files: a stand-in check passes them.
        if (!options.checker) {
            options.checker = [](ModelKind, const fs::path&) {
                return ModelCheck{ModelVerdict::passed, {}};
            };
        }
        if (!options.fetcher) {
            options.fetcher = [](const fs::path&, const DownloadProgress&) -> fs::path {
                throw std::runtime_error("no download expected");
            };
        }
        return std::make_unique<LocalCleaner>(status.callback(), models, program,
                                              std::move(options));
    }
    // A loaded cleaner over `model`.
    std::unique_ptr<LocalCleaner> loaded(std::shared_ptr<ChatModel> model) {
        LocalCleanerOptions o;
        o.loader = [model](const fs::path&, int) { return model; };
        auto c = make(std::move(o));
        c->load_in_background();
        stop_unless_ended(c->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
        EXPECT_TRUE(c->ready());
        return c;
    }
};

TEST(LocalCleaner, BeforeReadyCleansQuicklyAndLogsNothing) {
    LogCapture logs;
    Rig rig;
    auto c = rig.make({});
    EXPECT_FALSE(c->ready());
    EXPECT_FALSE(c->failed());
    for (const std::string raw : {"um so hello there", "", "  I I think so  "}) {
        EXPECT_EQ(c->clean(raw, {"Ana"}), fast_cleanup(raw));
    }
    EXPECT_EQ(logs.text(), "");
    EXPECT_TRUE(rig.status.texts().empty());  // the constructor starts nothing
}

TEST(LocalCleaner, AnswersGoThroughTheRules) {
    struct Case {
        std::string raw, answer;
        std::optional<std::string> result;  // nullopt: the quick cleanup of raw
    };
    const std::string raw20 = "um so I I went home.";
    const std::string answer80 = "I went home. " + std::string(67, 'x');
    const std::vector<Case> cases = {
        {"hello there", "Hello there.", "Hello there."},
        {"hello there", "  \"Hello there.\"\n", "Hello there."},
        {"he said no twice", "He said \"no\" twice.", "He said \"no\" twice."},
        {"para one para two", "Para one.\n\nPara two.", "Para one.\n\nPara two."},
        {"hello there", "\"\"  \n", std::nullopt},
        {"hello there", "", std::nullopt},
        {raw20, answer80, answer80},
        {raw20, answer80 + 'x', std::nullopt},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        Rig rig;
        auto cleaner = rig.loaded(std::make_shared<FakeModel>(fixed(c.answer)));
        EXPECT_EQ(cleaner->clean(c.raw, {}), c.result.value_or(fast_cleanup(c.raw)))
            << '"' << c.answer << '"';
        EXPECT_EQ(logs.text().find("Cleanup error"), std::string::npos);  // no log line
        EXPECT_EQ(logs.text().find("Cleanup rejected"), std::string::npos);
    }
}

// A model that answers or carries out what was dictated, or drops part of it: its answer
// is replaced by the quick cleanup and the rejection is logged.
TEST(LocalCleaner, AnswersThatDoNotKeepTheDictationAreRejected) {
    struct Case {
        std::string raw, answer;
        std::string rejected;  // the log reason; empty: the answer is kept
    };
    const std::vector<Case> cases = {
        {"what's the capital of France", "Paris.", "kept 0 of 5 words"},
        {"write an email to Bob saying hi", "Hi Bob,\n\nJust wanted to say hi!\n\nBest,\nAna",
         "kept 2 of 7 words"},
        {"I need to pick up milk eggs and bread and then call mom about the party on Saturday",
         "I need to pick up milk, eggs and bread.", "kept 9 of 18 words"},
        {"so um I was thinking we could meet on Thursday no wait Friday",
         "I was thinking we could meet on Friday.", ""},
        {"um so like I uh I think that um you know we should uh like totally go",
         "I think we should totally go.", ""},
        {"ok", "Okay.", ""},
    };
    Rig rig;
    std::map<std::string, std::string> script;
    for (const auto& c : cases) {
        script[c.raw] = c.answer;
    }
    auto cleaner = rig.loaded(std::make_shared<FakeModel>(
        [&](const std::string&, const std::string& user, int) { return script.at(user); }));
    for (const auto& c : cases) {
        LogCapture logs;
        const std::string out = cleaner->clean(c.raw, {});
        if (c.rejected.empty()) {
            EXPECT_EQ(out, c.answer);
            EXPECT_EQ(logs.text(), "") << c.raw;
        } else {
            EXPECT_EQ(out, fast_cleanup(c.raw));
            const std::string text = logs.text();
            EXPECT_TRUE(logs.has("Cleanup rejected: " + c.rejected)) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;  // that line only
        }
    }
}

TEST(LocalCleaner, SendsTheInstructionsTheRawTextAndTheTokenLimit) {
    Rig rig;
    std::string seen_system, seen_user;
    int seen_limit = 0;
    auto cleaner = rig.loaded(
        std::make_shared<FakeModel>([&](const std::string& s, const std::string& u, int limit) {
            seen_system = s;
            seen_user = u;
            seen_limit = limit;
            return u;  // an echo keeps every word
        }));
    std::string raw;
    for (int i = 0; i < 14; ++i) {
        raw += "um, word ";  // sent unchanged, filler and trailing space included
    }
    EXPECT_EQ(cleaner->clean(raw, {"Ana", "ana@x.com"}), tidy_answer(raw));
    EXPECT_EQ(seen_user, raw);
    EXPECT_EQ(seen_limit, cleanup_token_limit(raw));
    EXPECT_EQ(seen_limit, 32 + 28 * 5 / 2);
    EXPECT_EQ(seen_system, cleanup_system_message({"Ana", "ana@x.com"}));

    cleaner->clean("hi", {});
    EXPECT_EQ(seen_system, std::string(CLEANUP_INSTRUCTIONS));
}

TEST(LocalCleaner, CompletionFailureLogsAndCleansQuickly) {
    LogCapture logs;
    Rig rig;
    auto cleaner = rig.loaded(
        std::make_shared<FakeModel>([](const std::string&, const std::string&, int) -> std::string {
            throw std::runtime_error("the model broke");
        }));
    EXPECT_EQ(cleaner->clean("um hello there", {}), fast_cleanup("um hello there"));
    EXPECT_TRUE(logs.has("Cleanup error: the model broke")) << logs.text();
}

TEST(LocalCleaner, FindsTheModelFileOrFetchesIt) {
    struct Case {
        const char* name;
        bool in_models, beside_program;
        std::vector<std::string> statuses;
        bool from_program;
    };
    const std::vector<Case> cases = {
        {"models folder", true, false, {LOADING, READY}, false},
        {"both places", true, true, {LOADING, READY}, false},
        {"beside the program only", false, true, {LOADING, READY}, true},
        {"neither: download",
         false,
         false,
         {DOWNLOADING, "downloading 0% (0 of 2 MB)", LOADING, READY},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        Rig rig;
        if (!c.in_models) {
            fs::remove(rig.models / cleanup_model().file);
        }
        if (c.beside_program) {
            test::write_file(rig.program / "models" / cleanup_model().file, "GGUF");
        }
        int fetches = 0;
        fs::path loaded_path;
        std::vector<int> progress;
        LocalCleanerOptions o;
        o.fetcher = [&](const fs::path& folder, const DownloadProgress& progress) {
            ++fetches;
            // Megabytes of a 2 MB file; the steps come faster than the window is told.
            for (std::uint64_t p : {0, 100, 200, 700, 1980, 2000}) {
                progress(p * 1000, 2000000);
            }
            test::write_file(folder / cleanup_model().file, "GGUF");
            return folder / cleanup_model().file;
        };
        o.loader = [&](const fs::path& p, int) {
            loaded_path = p;
            return std::make_shared<FakeModel>(fixed("ok"));
        };
        o.on_download_progress = [&](int p) { progress.push_back(p); };
        auto cleaner = rig.make(std::move(o));
        cleaner->load_in_background();
        stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");

        EXPECT_EQ(rig.status.texts(), c.statuses);
        EXPECT_TRUE(cleaner->ready());
        const fs::path expected = c.from_program ? rig.program / "models" / cleanup_model().file
                                                 : rig.models / cleanup_model().file;
        EXPECT_EQ(loaded_path, expected);
        EXPECT_TRUE(logs.has("Local cleanup model loaded: " + expected.string())) << logs.text();
        const bool download = c.statuses.front() == DOWNLOADING;
        EXPECT_EQ(fetches, download ? 1 : 0);
        if (download) {
            EXPECT_EQ(progress, (std::vector<int>{0, 5, 10, 35, 99, 100}));
            // A line at every tenth of the way, not at every step.
            EXPECT_TRUE(logs.has("Cleanup model download: 0%"));
            EXPECT_FALSE(logs.has("Cleanup model download: 5%"));
            EXPECT_TRUE(logs.has("Cleanup model download: 35%"));
            EXPECT_TRUE(logs.has("Cleanup model download: 100%"));
        }
    }
}

TEST(LocalCleaner, FailedFetchOrLoadIsRecordedAndNotRetried) {
    struct Case {
        const char* name;
        bool file_present;
        std::vector<std::string> statuses;
    };
    const std::vector<Case> cases = {
        {"load fails", true, {LOADING, UNAVAILABLE}},
        {"download fails", false, {DOWNLOADING, UNAVAILABLE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        Rig rig;
        if (!c.file_present) {
            fs::remove(rig.models / cleanup_model().file);
        }
        int loads = 0;
        LocalCleanerOptions o;
        o.fetcher = [](const fs::path&, const DownloadProgress&) -> fs::path {
            throw std::runtime_error("no route to the hub");
        };
        o.loader = [&](const fs::path&, int) -> std::shared_ptr<ChatModel> {
            ++loads;
            throw std::runtime_error("not a model file");
        };
        auto cleaner = rig.make(std::move(o));
        cleaner->load_in_background();
        stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");

        const std::string error = c.file_present ? "not a model file" : "no route to the hub";
        EXPECT_EQ(rig.status.texts(), c.statuses);
        EXPECT_FALSE(cleaner->ready());
        EXPECT_TRUE(cleaner->failed());
        EXPECT_EQ(cleaner->failed_text(), error);
        EXPECT_TRUE(logs.has("Cleanup model failed to load: " + error)) << logs.text();
        EXPECT_EQ(loads, c.file_present ? 1 : 0);  // nothing retried within the load
        EXPECT_EQ(cleaner->clean("um hello", {}), fast_cleanup("um hello"));
        EXPECT_EQ(logs.text().find("Cleanup error"), std::string::npos);
    }
}

TEST(LocalCleaner, FailedTextStaysAfterALaterSuccess) {
    Rig rig;
    std::atomic<int> attempt{0};
    LocalCleanerOptions o;
    o.loader = [&](const fs::path&, int) -> std::shared_ptr<ChatModel> {
        if (attempt++ == 0) {
            throw std::runtime_error("first try failed");
        }
        return std::make_shared<FakeModel>(fixed("ok"));
    };
    auto cleaner = rig.make(std::move(o));
    cleaner->load_in_background();
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    cleaner->load_in_background();
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    EXPECT_TRUE(cleaner->ready());
    EXPECT_EQ(cleaner->failed_text(), "first try failed");
    EXPECT_EQ(rig.status.texts(), (std::vector<std::string>{LOADING, UNAVAILABLE, LOADING, READY}));
}

TEST(LocalCleaner, LoadsWithHalfTheProcessors) {
    const std::vector<std::pair<std::optional<unsigned>, int>> cases = {
        {1u, 2}, {3u, 2}, {5u, 2}, {16u, 8}, {0u, 2}};
    for (const auto& [processors, threads] : cases) {
        Rig rig;
        int seen = 0;
        LocalCleanerOptions o;
        o.processors = processors;
        o.loader = [&](const fs::path&, int t) {
            seen = t;
            return std::make_shared<FakeModel>(fixed("ok"));
        };
        auto cleaner = rig.make(std::move(o));
        cleaner->load_in_background();
        stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
        EXPECT_EQ(seen, threads) << *processors;
    }
}

TEST(LocalCleaner, PreparesTheSystemMessageOfTheLastCleaning) {
    Rig rig;
    std::vector<std::shared_ptr<FakeModel>> made;
    LocalCleanerOptions o;
    o.loader = [&](const fs::path&, int) {
        made.push_back(std::make_shared<FakeModel>(fixed("ok")));
        return made.back();
    };
    auto cleaner = rig.make(std::move(o));
    cleaner->load_in_background();
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_THAT(made[0]->prepared, ElementsAre(std::string(CLEANUP_INSTRUCTIONS)));

    cleaner->clean("hello", {"Ana"});
    cleaner->load_in_background();  // a reload (a new speech model in best mode)
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_THAT(made[1]->prepared, ElementsAre(cleanup_system_message({"Ana"})));
}

TEST(LocalCleaner, ALoadRequestedWhileOneRunsIsIgnored) {
    Rig rig;
    Gate gate;
    std::atomic<int> loads{0};
    LocalCleanerOptions o;
    o.loader = [&](const fs::path&, int) {
        ++loads;
        gate.hold();
        return std::make_shared<FakeModel>(fixed("ok"));
    };
    auto cleaner = rig.make(std::move(o));
    cleaner->load_in_background();
    EXPECT_TRUE(cleaner->loading());
    cleaner->load_in_background();
    cleaner->load_in_background();
    gate.open();
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(rig.status.texts(), (std::vector<std::string>{LOADING, READY}));
    EXPECT_FALSE(cleaner->loading());
}

TEST(LocalCleaner, AReplacedModelLivesUntilItsCompletionEnds) {
    Rig rig;
    std::atomic<int> alive{0};
    Gate in_completion, finish;
    std::atomic<int> made{0};
    LocalCleanerOptions o;
    o.loader = [&](const fs::path&, int) -> std::shared_ptr<ChatModel> {
        if (made++ == 0) {
            return std::make_shared<FakeModel>(
                [&](const std::string&, const std::string&, int) {
                    in_completion.open();
                    finish.hold();
                    return std::string("Hello from the first model.");
                },
                &alive);
        }
        return std::make_shared<FakeModel>(fixed("Hello from the second model."), &alive);
    };
    auto cleaner = rig.make(std::move(o));
    cleaner->load_in_background();
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");

    auto first =
        std::async(std::launch::async, [&] { return cleaner->clean("hello from the model", {}); });
    ASSERT_TRUE(in_completion.wait()) << "the first completion never started";
    cleaner->load_in_background();  // replaces the model while it is busy
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    EXPECT_EQ(alive.load(), 2);  // the first one is still in use
    finish.open();
    // A future of std::async waits for its thread when destroyed: an assertion that returned
    // here would hang the test there.
    stop_unless_ended(first.wait_for(WAIT_LIMIT) == std::future_status::ready, "the first clean()");
    EXPECT_EQ(first.get(), "Hello from the first model.");
    EXPECT_EQ(alive.load(), 1);  // released once its completion ended
    EXPECT_EQ(cleaner->clean("hello from the model", {}), "Hello from the second model.");
}

TEST(LocalCleaner, TwoDictationsCleaningAtOnceTakeTurns) {
    Rig rig;
    std::atomic<int> inside{0}, most{0};
    auto cleaner = rig.loaded(
        std::make_shared<FakeModel>([&](const std::string&, const std::string& user, int) {
            const int now = ++inside;
            int m = most.load();
            while (now > m && !most.compare_exchange_weak(m, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --inside;
            return "clean: " + user;
        }));
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::async(std::launch::async, [&, i] {
            return cleaner->clean("text " + std::to_string(i), {});
        }));
    }
    for (int i = 0; i < 4; ++i) {
        stop_unless_ended(runs[i].wait_for(WAIT_LIMIT) == std::future_status::ready,
                          "a clean() of the four");
        EXPECT_EQ(runs[i].get(), "clean: text " + std::to_string(i));
    }
    EXPECT_EQ(most.load(), 1);
}

TEST(LocalCleaner, ReadyIsSeenWithTheModelFromAnotherThread) {
    // clean() on other threads while the load finishes: each call sees either no model
    // (quick cleanup) or the whole model, never a half-published one.
    Rig rig;
    auto model = std::make_shared<FakeModel>(fixed("model answer"));
    LocalCleanerOptions o;
    o.loader = [model](const fs::path&, int) { return model; };
    auto cleaner = rig.make(std::move(o));
    std::atomic<bool> stop{false};
    LimitedThread reader([&] {
        while (!stop) {
            const auto out = cleaner->clean("um hi", {});
            ASSERT_TRUE(out == "model answer" || out == fast_cleanup("um hi")) << out;
        }
    });
    cleaner->load_in_background();
    stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    stop = true;
    reader.join("clean() on the other thread");
    EXPECT_EQ(cleaner->clean("um hi", {}), "model answer");
}

TEST(LocalCleaner, AModelFileThatFailsItsCheckIsSetAsideAndFetchedOnce) {
    using V = ModelVerdict;
    struct Case {
        const char* name;
        std::vector<V> verdicts;  // of the checks in turn
        int fetches;
        bool set_aside, ready;
        std::vector<std::string> statuses;
    };
    const std::vector<Case> cases = {
        {"damaged, good again",
         {V::damaged, V::passed},
         1,
         true,
         true,
         {DOWNLOADING, LOADING, READY}},
        {"damaged twice", {V::damaged, V::damaged}, 1, true, false, {DOWNLOADING, UNAVAILABLE}},
        {"short of memory", {V::no_memory}, 0, false, false, {UNAVAILABLE}},
        // Loading a file no checker has loaded could take the program down.
        {"no verdict", {V::unchecked}, 0, false, false, {UNAVAILABLE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        test::write_file(rig.models / cleanup_model().file, "GGUF old");
        int fetches = 0;
        std::size_t checks = 0;
        LocalCleanerOptions o;
        o.fetcher = [&](const fs::path& folder, const DownloadProgress&) {
            ++fetches;
            test::write_file(folder / cleanup_model().file, "GGUF new");
            return folder / cleanup_model().file;
        };
        o.checker = [&](ModelKind kind, const fs::path&) {
            EXPECT_EQ(kind, ModelKind::cleanup);
            return ModelCheck{c.verdicts.at(checks++), "why"};
        };
        o.loader = [&](const fs::path&, int) { return std::make_shared<FakeModel>(fixed("ok")); };
        auto cleaner = rig.make(std::move(o));
        cleaner->load_in_background();
        stop_unless_ended(cleaner->wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
        EXPECT_EQ(fetches, c.fetches);
        EXPECT_EQ(checks, c.verdicts.size());
        EXPECT_EQ(fs::exists(fs::path(rig.models / cleanup_model().file) += ".bad"), c.set_aside);
        EXPECT_EQ(cleaner->ready(), c.ready);
        EXPECT_EQ(rig.status.texts(), c.statuses);
        if (!c.ready) {
            EXPECT_EQ(cleaner->clean("um hello", {}), fast_cleanup("um hello"));
        }
        if (c.verdicts.back() == V::unchecked) {
            EXPECT_EQ(cleaner->failed_text(), "the cleanup model " +
                                                  std::string(cleanup_model().file) +
                                                  " was not checked (why) - not loaded");
        }
    }
}

}  // namespace
}  // namespace vocarra

namespace vocarra {
namespace {

// Pieces of a dictation cleaned while it is spoken.

// A scripted model for pieces: reads the piece out of the newest user message and the
// text before it out of the earlier answers, and answers as `style` says.
enum class PieceStyle { piece_only, repeats_context, answers_question, empty, too_long, throws };

std::string piece_answer(const ChatRequest& request, PieceStyle style) {
    const std::string piece(piece_of_user_message(request.user));
    std::string context;
    for (const ChatTurn& turn : request.earlier) {
        context += (context.empty() ? "" : " ") + turn.assistant;
    }
    const std::string cleaned = "Then " + piece.substr(piece.find(' ') + 1) + ".";
    switch (style) {
        case PieceStyle::piece_only:
            return cleaned;
        case PieceStyle::repeats_context:
            return context + "\n" + cleaned;
        case PieceStyle::answers_question:
            return "Paris.";
        case PieceStyle::empty:
            return " \"\" ";
        case PieceStyle::too_long:
            return cleaned + std::string(2 * piece.size() + 40, 'x');
        case PieceStyle::throws:
            break;
    }
    throw std::runtime_error("the model broke");
}

TEST(PiecePrompt, ContextIsTheEndOfTheCleanedTextFromASentenceOrWordStart) {
    const std::string s50 = std::string(49, 'a') + ".";
    struct Case {
        const char* name;
        std::string before, context;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"short: all of it, trimmed", "  Hello there. Bob  ", "Hello there. Bob"},
        {"200 characters: all of it", std::string(200, 'a'), std::string(200, 'a')},
        {"long: from the first sentence inside the window",
         "First one. " + s50 + " " + s50 + " " + s50 + " " + s50 + " Last bit",
         s50 + " " + s50 + " " + s50 + " Last bit"},
        {"no sentence end: from a word", std::string(150, 'a') + " " + std::string(100, 'b'),
         std::string(100, 'b')},
        {"one long word: its end", std::string(300, 'a'), std::string(200, 'a')},
        {"multi-byte characters are not split", std::string(300, 'a') + "é",
         std::string(199, 'a') + "é"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(piece_context(c.before), c.context) << c.name;
        EXPECT_LE(count_code_points(piece_context(c.before)), PIECE_CONTEXT_CHARS) << c.name;
    }
}

TEST(PiecePrompt, ARepeatedContextIsDroppedFromTheAnswer) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        // answer, context, what is left
        {"Hello there. And then.", "Hello there.", "And then."},
        {"  hello THERE.\n\nAnd then.", "Hello there.", "And then."},
        {"And then.", "Hello there.", "And then."},
        {"Hello.", "Hello there.", "Hello."},
        {"Hello there.", "", "Hello there."},
    };
    for (const auto& [answer, context, left] : cases) {
        EXPECT_EQ(drop_repeated_context(answer, context), left) << answer;
    }
}

TEST(PiecePrompt, ThePieceIsFoundInItsMessage) {
    for (const bool continues : {false, true}) {
        const std::string user = piece_user_message("so we went", continues);
        EXPECT_EQ(piece_of_user_message(user), "so we went") << continues;
        EXPECT_EQ(user == "so we went", !continues);
    }
}

TEST(PiecePrompt, TheEarlierPiecesShownMoveInStepsAndStayBounded) {
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        // earlier pieces, the first one shown
        {0, 0}, {1, 0}, {13, 0}, {14, 12}, {25, 12}, {26, 24}, {100, 96},
    };
    for (const auto& [before, first] : cases) {
        EXPECT_EQ(first_piece_shown(before), first) << before;
    }
    std::size_t moves = 0;
    for (std::size_t n = 1; n <= 240; ++n) {
        const std::size_t shown = n - first_piece_shown(n);
        EXPECT_GE(shown, std::min(n, PIECE_TURNS_KEPT)) << n;
        EXPECT_LT(shown, PIECE_TURNS_KEPT + PIECE_TURNS_STEP) << n;
        EXPECT_GE(first_piece_shown(n), first_piece_shown(n - 1)) << n;
        moves += first_piece_shown(n) != first_piece_shown(n - 1) ? 1 : 0;
    }
    // Each move makes the model evaluate the kept pieces again: once a step, not a piece.
    EXPECT_EQ(moves, 240 / PIECE_TURNS_STEP - 1);
}

TEST(LocalCleaner, PiecesAreCleanedAsTurnsOfOneConversation) {
    Rig rig;
    PieceStyle style = PieceStyle::piece_only;
    auto model = std::make_shared<FakeModel>(
        FakeModel::RequestAnswer([&](const ChatRequest& r) { return piece_answer(r, style); }));
    auto cleaner = rig.loaded(model);
    const std::vector<CleanedPiece> before = {
        {"um earlier words", "Earlier words."},
        {"we met ana at the station", "We met Ana at the station."},
    };
    for (const PieceStyle s : {PieceStyle::piece_only, PieceStyle::repeats_context}) {
        style = s;
        LogCapture logs;
        EXPECT_EQ(cleaner->clean_piece("so we went home", before, {"Ana"}, {}),
                  "Then we went home.");
        EXPECT_EQ(logs.text(), "");
    }
    ASSERT_EQ(model->requests.size(), 2u);
    const ChatRequest& r = model->requests[0];
    ASSERT_EQ(r.earlier.size(), 2u);
    EXPECT_EQ(r.earlier[0].user, "um earlier words");
    EXPECT_EQ(r.earlier[0].assistant, "Earlier words.");
    EXPECT_EQ(r.earlier[1].user, piece_user_message("we met ana at the station", true));
    EXPECT_EQ(r.earlier[1].assistant, "We met Ana at the station.");
    EXPECT_EQ(r.user, piece_user_message("so we went home", true));
    EXPECT_THAT(r.user, testing::HasSubstr("do not repeat"));
    EXPECT_EQ(r.system, cleanup_system_message({"Ana"}));
    EXPECT_EQ(r.max_tokens, cleanup_token_limit("so we went home"));

    // Got ready for the next piece: its prompt up to where the piece's text goes.
    cleaner->prepare_piece(before, {"Ana"});
    ASSERT_EQ(model->turns_prepared.size(), 1u);
    const ChatRequest& ready = model->turns_prepared[0];
    EXPECT_EQ(ready.system, r.system);
    ASSERT_EQ(ready.earlier.size(), r.earlier.size());
    EXPECT_EQ(ready.earlier[1].user, r.earlier[1].user);
    EXPECT_EQ(ready.user + "so we went home", r.user);
    EXPECT_TRUE(ready.between_passes == nullptr);  // no owner's wait was set here

    // The first piece has no earlier turns: it is sent as a whole dictation is, and got
    // ready for the same way: the instructions with the vocabulary, and the user turn's
    // start.
    cleaner->prepare_piece({}, {"Ana"});
    ASSERT_EQ(model->turns_prepared.size(), 2u);
    const ChatRequest& first_ready = model->turns_prepared[1];
    style = PieceStyle::piece_only;
    EXPECT_EQ(cleaner->clean_piece("so we went home", {}, {"Ana"}, {}), "Then we went home.");
    EXPECT_TRUE(model->requests.back().earlier.empty());
    EXPECT_EQ(model->requests.back().user, "so we went home");
    EXPECT_EQ(first_ready.system, model->requests.back().system);
    EXPECT_TRUE(first_ready.earlier.empty());
    EXPECT_EQ(first_ready.user + "so we went home", model->requests.back().user);

    // A long dictation shows the pieces from first_piece_shown on.
    std::vector<CleanedPiece> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back({"piece " + std::to_string(i), "Piece " + std::to_string(i) + "."});
    }
    cleaner->clean_piece("so we went home", many, {}, {});
    const auto& shown = model->requests.back().earlier;
    ASSERT_EQ(shown.size(), many.size() - first_piece_shown(many.size()));
    EXPECT_EQ(shown.front().assistant, many[first_piece_shown(many.size())].clean);
    EXPECT_EQ(shown.back().assistant, many.back().clean);
}

TEST(LocalCleaner, ItsPassesWaitWhereTheOwnerSays) {
    Rig rig;
    int waits = 0;
    auto model = std::make_shared<FakeModel>(FakeModel::RequestAnswer([](const ChatRequest& r) {
        // A model calls it before each pass; two passes here.
        r.between_passes(ModelPass::Prompt);
        r.between_passes(ModelPass::Answer);
        return std::string("Fine.");
    }));
    auto cleaner = rig.loaded(model);
    std::vector<ModelPass> kinds;
    cleaner->set_between_passes([&](ModelPass pass) {
        ++waits;
        kinds.push_back(pass);
    });
    EXPECT_EQ(cleaner->clean("fine", {}), "Fine.");
    EXPECT_EQ(cleaner->clean_piece("fine", {{"so", "So."}}, {}, {}), "Fine.");
    EXPECT_EQ(waits, 4);
    EXPECT_EQ(kinds, (std::vector<ModelPass>{ModelPass::Prompt, ModelPass::Answer,
                                             ModelPass::Prompt, ModelPass::Answer}))
        << "the owner is told what each pass does";
}

TEST(LocalCleaner, AStoppedPieceGetsTheQuickCleanupWithoutAnError) {
    Rig rig;
    std::stop_source stop;
    int passes = 0;
    auto model = std::make_shared<FakeModel>(FakeModel::RequestAnswer([&](const ChatRequest& r) {
        r.between_passes(ModelPass::Prompt);
        stop.request_stop();  // the owner gives up during the first pass
        r.between_passes(ModelPass::Answer);
        ++passes;
        return std::string("Never used.");
    }));
    auto cleaner = rig.loaded(model);
    LogCapture logs;
    const std::string piece = "um so we went home";
    EXPECT_EQ(cleaner->clean_piece(piece, {}, {}, stop.get_token()), fast_cleanup(piece));
    EXPECT_EQ(passes, 0) << "the model went on after the stop";
    EXPECT_EQ(cleaner->clean_piece(piece, {}, {}, stop.get_token()), fast_cleanup(piece))
        << "a piece stopped before it starts";
    EXPECT_EQ(logs.text().find("Cleanup error"), std::string::npos) << logs.text();
}

// A kept draft is told after its pass is over, when nothing may throw: a stop asked for
// meanwhile stops the completion at its next pass, not there.
TEST(LocalCleaner, KeptDraftsAreToldOnAndAStopWaitsForTheNextPass) {
    Rig rig;
    std::stop_source stop;
    bool told_on = false;
    auto model = std::make_shared<FakeModel>(FakeModel::RequestAnswer([&](const ChatRequest& r) {
        r.between_passes(ModelPass::Answer);
        stop.request_stop();
        r.between_passes(ModelPass::Ended);
        r.between_passes(ModelPass::Kept);
        told_on = true;
        r.between_passes(ModelPass::Answer);
        return std::string("Never used.");
    }));
    auto cleaner = rig.loaded(model);
    std::vector<ModelPass> kinds;
    cleaner->set_between_passes([&](ModelPass pass) { kinds.push_back(pass); });
    const std::string piece = "um so we went home";
    EXPECT_EQ(cleaner->clean_piece(piece, {}, {}, stop.get_token()), fast_cleanup(piece));
    EXPECT_TRUE(told_on) << "the kept draft threw";
    EXPECT_EQ(kinds,
              (std::vector<ModelPass>{ModelPass::Answer, ModelPass::Ended, ModelPass::Kept}));
}

TEST(LocalCleaner, AFailedPieceGetsTheQuickCleanupOfThatPieceOnly) {
    struct Case {
        PieceStyle style;
        const char* log;  // a line the failure logs, or empty
    };
    const std::vector<Case> cases = {
        {PieceStyle::empty, ""},
        {PieceStyle::too_long, ""},
        {PieceStyle::throws, "Cleanup error: the model broke"},
        {PieceStyle::answers_question, "Cleanup rejected: kept 0 of 5 words"},
    };
    const std::vector<CleanedPiece> before = {
        {"we talked about trips", "We talked about trips. " + std::string(150, 'x') + "."}};
    const std::string piece = "um what's the capital of France";
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        LogCapture logs;
        Rig rig;
        auto cleaner = rig.loaded(std::make_shared<FakeModel>(FakeModel::RequestAnswer(
            [&](const ChatRequest& r) { return piece_answer(r, c.style); })));
        EXPECT_EQ(cleaner->clean_piece(piece, before, {}, {}), fast_cleanup(piece));
        if (*c.log) {
            EXPECT_TRUE(logs.has(c.log)) << logs.text();
        }
    }
}

}  // namespace
}  // namespace vocarra

namespace vocarra {
namespace {

const Language GERMAN{"de"};

// A model that translates a German dictation, as a whole or piece by piece: the quick
// cleanup of the German text (by the German rules: its "um" stays) is used instead, and the
// rejection is logged; the same model's German cleanup is kept. The German dictation is
// asked in German: the prompt names the language.
TEST(LocalCleaner, AnswersInAnotherLanguageAreRejected) {
    struct Case {
        std::string raw, answer;
        std::string rejected;  // the log reason; empty: the answer is kept
    };
    const std::vector<Case> cases = {
        // A long translation keeps none of the words: the kept-words guard rejects it first.
        {"wir treffen uns um zehn im büro", "We will meet at ten in the office.",
         "kept 0 of 6 words"},
        // A one-word one loses one word only, which the kept-words guard lets pass.
        {"bitte", "Please.", "English words instead of German ones"},
        {"morgen", "Demain.", "French words instead of German ones"},
        {"ja", "是。", "a script of the dictation is gone"},
        {"äh wir treffen uns um zehn", "Wir treffen uns um zehn.", ""},
        {"danke", "Danke!", ""},
    };
    Rig rig;
    std::map<std::string, std::string> script;
    for (const auto& c : cases) {
        script[c.raw] = c.answer;
    }
    std::mutex mutex;
    std::vector<std::string> systems;
    auto cleaner = rig.loaded(std::make_shared<FakeModel>([&](const ChatRequest& r) {
        std::lock_guard guard(mutex);
        systems.push_back(r.system);
        return script.at(std::string(piece_of_user_message(r.user)));
    }));
    for (const auto& c : cases) {
        for (const bool piece : {false, true}) {
            LogCapture logs;
            const std::string out =
                piece ? cleaner->clean_piece(c.raw, {{"hallo", "Hallo."}}, {}, {}, GERMAN)
                      : cleaner->clean(c.raw, {}, GERMAN);
            if (c.rejected.empty()) {
                EXPECT_EQ(out, c.answer) << c.raw;
                EXPECT_EQ(logs.text(), "") << c.raw;
            } else {
                EXPECT_EQ(out, fast_cleanup(c.raw, GERMAN)) << c.raw;
                EXPECT_NE(out, fast_cleanup(c.raw)) << "the English quick cleanup: " << c.raw;
                EXPECT_NE(logs.text().find("Cleanup rejected: " + c.rejected), std::string::npos)
                    << c.raw << ": " << logs.text();
            }
        }
    }
    std::lock_guard guard(mutex);
    ASSERT_FALSE(systems.empty());
    for (const std::string& system : systems) {
        EXPECT_EQ(system, cleanup_system_message({}, GERMAN));
        EXPECT_NE(system.find("The dictation is in German."), std::string::npos);
    }
}

// Before the model is ready, a German dictation gets the German quick cleanup.
TEST(LocalCleaner, TheFallbackFollowsTheDictationsLanguage) {
    Rig rig;
    auto c = rig.make({});
    const std::string raw = "um wir treffen uns um zehn";
    EXPECT_EQ(c->clean(raw, {}, GERMAN), fast_cleanup(raw, GERMAN));
    EXPECT_EQ(c->clean_piece(raw, {}, {}, {}, GERMAN), fast_cleanup(raw, GERMAN));
    EXPECT_NE(fast_cleanup(raw, GERMAN), fast_cleanup(raw));
}

}  // namespace
}  // namespace vocarra
