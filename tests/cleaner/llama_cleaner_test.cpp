// The cleaner on real llama.cpp models, both generated qwen2 GGUFs with the real Qwen2
// tokenizer and a ChatML template: the tiny one has random weights and arbitrary answers;
// the rigged one writes the user message back with "hello" and " i" capitalised, so its
// answers are known and differ from text to text.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "core/model_files.h"
#include "tests/cleaner/cleaner_test_util.h"
#include "tests/support/limited_wait.h"
#include "tests/support/local_hub.h"
#include "tests/support/real_checker.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/local_cleaner.h"
#include "text/text.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::StatusLog;
using test::stop_unless_ended;
using test::WAIT_LIMIT;

const fs::path TINY = VOCARRA_TINY_LLM;
const fs::path RIGGED = VOCARRA_RIGGED_LLM;

// Texts and the rigged model's answers to them; each differs from the quick cleanup.
struct Copy {
    std::string raw, answer;
};
const std::vector<Copy> COPIES = {
    {"hello there how are you", "Hello there how are you"},
    {"so i think we should go to the park tomorrow",
     "so I think we should go to the park tomorrow"},
    {"um so hello there I I think", "um so hello there I I think"},
    {"ok", "ok"},
};

// One thread: the tiny model's graph is all synchronisation points, which several threads
// on a busy machine turn into waiting.
LocalCleanerOptions one_thread() {
    LocalCleanerOptions o;
    o.loader = [](const fs::path& file, int) { return LlamaChat::load(file, 1); };
    return o;
}
const std::string SYSTEM(CLEANUP_INSTRUCTIONS);

std::string many_words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "so um I was thinking we could maybe go ";
    }
    return s;
}

class LlamaChatTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { chat_ = LlamaChat::load(TINY, 1).release(); }
    static void TearDownTestSuite() {
        delete chat_;
        chat_ = nullptr;
    }
    static LlamaChat* chat_;
};
LlamaChat* LlamaChatTest::chat_ = nullptr;

TEST_F(LlamaChatTest, GeneratesWithinTheTokenLimit) {
    CompletionStats st;
    CompletionOptions all;
    all.stop_at_end = false;
    chat_->complete(SYSTEM, "hello there", 12, all, &st);
    EXPECT_EQ(st.generated_tokens, 12);
    EXPECT_GT(st.prompt_tokens, 100);  // the instructions are there

    chat_->complete(SYSTEM, "hello there", 5, {}, &st);
    EXPECT_LE(st.generated_tokens, 5);
}

TEST_F(LlamaChatTest, KeptSystemPrefixGivesTheSameAnswers) {
    const std::vector<std::string> texts = {"um so hello there", "I I think we should go",
                                            "ok then \"quoted\" and\nnew line"};
    CompletionOptions fresh;
    fresh.reuse_prefix = false;
    fresh.stop_at_end = false;
    CompletionOptions cached;
    cached.stop_at_end = false;

    for (const auto& t : texts) {
        chat_->prepare(SYSTEM);
        const std::size_t held = chat_->kept_tokens();
        ASSERT_GT(held, 100u);
        CompletionStats st;
        const std::string with_cache = chat_->complete(SYSTEM, t, 24, cached, &st);
        // The system message at least, from the last prompt kept.
        EXPECT_GT(st.reused_tokens, 100) << t;
        EXPECT_LE(st.reused_tokens, static_cast<int>(held)) << t;
        EXPECT_GT(chat_->kept_tokens(), static_cast<std::size_t>(st.prompt_tokens));
        const std::string without = chat_->complete(SYSTEM, t, 24, fresh, &st);
        EXPECT_EQ(st.reused_tokens, 0);
        EXPECT_EQ(with_cache, without) << t;
    }
}

TEST_F(LlamaChatTest, ANewVocabularyLineIsEvaluatedOnceThenKept) {
    CompletionOptions fresh;
    fresh.reuse_prefix = false;
    const std::string sys_a = cleanup_system_message({"Ana"});
    const std::string sys_b = cleanup_system_message({"Ana", "bob@x.com"});
    CompletionStats st;

    chat_->complete(sys_a, "hello", 8, {}, &st);
    chat_->complete(sys_a, "hello again", 8, {}, &st);
    EXPECT_GT(st.reused_tokens, 0);

    CompletionStats st_b;
    const std::string first_b = chat_->complete(sys_b, "hello", 8, {}, &st_b);
    // Only the instructions before the vocabulary line are still the same.
    EXPECT_LT(st_b.reused_tokens, st.reused_tokens);
    const std::string second_b = chat_->complete(sys_b, "hello", 8, {}, &st);
    EXPECT_GT(st.reused_tokens, st_b.reused_tokens);
    EXPECT_EQ(first_b, second_b);
    EXPECT_EQ(chat_->complete(sys_b, "hello", 8, fresh, nullptr), first_b);
}

TEST(RiggedChat, AnswersAreKnownAndTheKeptPrefixGivesThemToo) {
    auto chat = LlamaChat::load(RIGGED, 1);
    CompletionOptions fresh;
    fresh.reuse_prefix = false;
    for (const std::string& system : {SYSTEM, cleanup_system_message({"Ana", "bob@x.com"})}) {
        // One text after another on the kept prefix, then each from an empty context.
        chat->prepare(system);
        for (const auto& c : COPIES) {
            SCOPED_TRACE(c.raw);
            const int limit = cleanup_token_limit(c.raw);
            CompletionStats st;
            EXPECT_EQ(chat->complete(system, c.raw, limit, {}, &st), c.answer);
            EXPECT_GT(st.reused_tokens, 100);
            // The answer ended at the end-of-turn token, well before the limit.
            EXPECT_LT(st.generated_tokens, limit);
        }
        for (const auto& c : COPIES) {
            SCOPED_TRACE(c.raw);
            CompletionStats st;
            EXPECT_EQ(chat->complete(system, c.raw, cleanup_token_limit(c.raw), fresh, &st),
                      c.answer);
            EXPECT_EQ(st.reused_tokens, 0);
        }
    }
}

TEST_F(LlamaChatTest, ATextTooLongForTheContextFailsAndKeepsThePrefix) {
    chat_->prepare(SYSTEM);
    const std::size_t prefix = chat_->kept_tokens();
    EXPECT_THROW(chat_->complete(SYSTEM, many_words(500), 64), std::runtime_error);
    EXPECT_EQ(chat_->kept_tokens(), prefix);
    CompletionStats st;
    chat_->complete(SYSTEM, "hello", 4, {}, &st);
    EXPECT_EQ(st.reused_tokens, static_cast<int>(prefix));
}

// A dictation cleaned in pieces is one conversation: the next piece finds the earlier
// ones and their answers in the context and evaluates only its own turn, and answers as
// it would from an empty context.
TEST_F(LlamaChatTest, AContinuedConversationEvaluatesOnlyItsNewestTurn) {
    const std::vector<std::string> pieces = {"so um I was thinking we could",
                                             "maybe meet up on Friday after work",
                                             "or or Saturday if that's better for you"};
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        CompletionOptions cached;
        cached.seed = seed;
        cached.stop_at_end = seed != 2;
        CompletionOptions fresh = cached;
        fresh.reuse_prefix = false;
        ChatRequest request;
        request.system = SYSTEM;
        request.max_tokens = 12;
        for (const std::string& piece : pieces) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", piece \"" + piece + '"');
            request.user = piece;
            const std::size_t held = chat_->kept_tokens();
            CompletionStats st;
            const std::string answer = chat_->complete(request, cached, &st);
            if (!request.earlier.empty()) {
                // Everything before the newest turn, but where the answer's text splits
                // into other tokens than the model wrote.
                EXPECT_GT(st.reused_tokens, static_cast<int>(held) - 8);
                EXPECT_LT(st.prompt_tokens - st.reused_tokens, 40);
            }
            EXPECT_EQ(chat_->complete(request, fresh, nullptr), answer);
            // The fresh run left its own context: go on from the cached one's.
            chat_->complete(request, cached, nullptr);
            request.earlier.push_back({piece, answer});
        }
    }
}

// Between pieces, the next piece's prompt is evaluated up to its text: the piece then
// evaluates little more than its own words, and answers as it would without.
TEST_F(LlamaChatTest, APreparedTurnLeavesOnlyTheNewTextToEvaluate) {
    CompletionOptions fresh;
    fresh.reuse_prefix = false;
    const std::string head = "Next part, clean up only this part:\n";
    ChatRequest next;
    next.system = SYSTEM;
    next.earlier = {{"so um I was thinking we could", "So I was thinking we could"}};
    next.user = head;
    next.max_tokens = 8;
    chat_->prepare_turn(next);
    const std::size_t held = chat_->kept_tokens();
    next.user = head + "maybe meet up on Friday";
    CompletionStats st;
    const std::string answer = chat_->complete(next, {}, &st);
    EXPECT_EQ(st.reused_tokens, static_cast<int>(held));
    EXPECT_LE(st.prompt_tokens - st.reused_tokens, 12);  // the words and the answer's start
    EXPECT_EQ(chat_->complete(next, fresh, nullptr), answer);
}

// At a recording's start the first piece's prompt is evaluated up to its text, whatever
// the context held (here another system message, as when the vocabulary changed): at the
// stop the context holds the instructions and the user turn's start, and the piece
// evaluates only its words and the answer's start.
TEST_F(LlamaChatTest, APreparedFirstTurnHoldsTheInstructionsAtTheStop) {
    CompletionOptions fresh;
    fresh.reuse_prefix = false;
    chat_->complete(SYSTEM + " Words: Ana.", "so um we met ana", 4);
    ChatRequest first;
    first.system = SYSTEM;
    first.max_tokens = 8;
    chat_->prepare_turn(first);
    const std::size_t held = chat_->kept_tokens();
    EXPECT_GT(held, 20u) << "the instructions were not evaluated";
    first.user = "maybe meet up on Friday";
    CompletionStats st;
    const std::string answer = chat_->complete(first, {}, &st);
    EXPECT_EQ(st.reused_tokens, static_cast<int>(held));
    EXPECT_LE(st.prompt_tokens - st.reused_tokens, 12);  // the words and the answer's start
    EXPECT_EQ(chat_->complete(first, fresh, nullptr), answer);
}

TEST_F(LlamaChatTest, EveryPassWaitsWhereTheCallerSaysAndAnswersTheSame) {
    CompletionOptions options;
    options.stop_at_end = false;
    options.reuse_prefix = false;  // the whole prompt is evaluated
    const std::string text = "so um I was thinking we could maybe meet up on Friday after work";
    const std::string plain = chat_->complete(SYSTEM, text, 10, options, nullptr);
    // Drafts from the answer itself, every one checked: most are kept.
    options.draft_from = plain;
    options.draft_choice = DraftChoice::All;
    ChatRequest request;
    request.system = SYSTEM;
    request.user = text;
    request.max_tokens = 10;
    int prompt_waits = 0;
    int answer_waits = 0;
    int ended = 0;
    int kept = 0;
    bool in_pass = false;
    bool nested = false;
    bool kept_in_pass = false;
    request.between_passes = [&](ModelPass pass) {
        if (pass == ModelPass::Kept) {
            ++kept;
            kept_in_pass = kept_in_pass || in_pass;
            return;
        }
        if (pass == ModelPass::Ended) {
            ++ended;
            nested = nested || !in_pass;
            in_pass = false;
            return;
        }
        nested = nested || in_pass;
        in_pass = true;
        ++(pass == ModelPass::Prompt ? prompt_waits : answer_waits);
    };
    CompletionStats st;
    EXPECT_EQ(chat_->complete(request, options, &st), plain);
    const int batches = (st.prompt_tokens + static_cast<int>(PAUSE_BATCH_TOKENS) - 1) /
                        static_cast<int>(PAUSE_BATCH_TOKENS);
    EXPECT_EQ(prompt_waits, batches) << "a prompt's batch told as an answer's pass, or not told";
    EXPECT_EQ(answer_waits, st.passes) << "an answer's pass told as the prompt's, or not told";
    EXPECT_EQ(ended, prompt_waits + answer_waits) << "a pass whose end was not told";
    EXPECT_FALSE(nested) << "a pass began before the last one was told over, or ended twice";
    EXPECT_GT(st.accepted_tokens, 0);
    EXPECT_EQ(kept, st.accepted_tokens) << "the drafts kept, told once each";
    EXPECT_FALSE(kept_in_pass) << "a kept draft told before its pass was over";
}

// A completion given up between two passes leaves the context as those passes made it:
// the next completion still reuses it and answers as one from an empty context would.
TEST_F(LlamaChatTest, ACompletionStoppedBetweenPassesLeavesTheContextWhole) {
    CompletionOptions options;
    options.stop_at_end = false;
    const std::string text = "so um I was thinking we could maybe meet up on Friday after work";
    ChatRequest request;
    request.system = SYSTEM;
    request.user = text;
    request.max_tokens = 10;
    const std::string fresh = LlamaChat::load(TINY, 1)->complete(request, options, nullptr);
    // Stopped before the prompt's text, before the first answer pass, and a few tokens in.
    for (const int stop_at : {1, 2, 5}) {
        SCOPED_TRACE(stop_at);
        chat_->prepare(SYSTEM);
        int passes = 0;
        ChatRequest stopped = request;
        stopped.between_passes = [&](ModelPass pass) {
            if ((pass == ModelPass::Prompt || pass == ModelPass::Answer) && ++passes == stop_at) {
                throw CompletionStopped();
            }
        };
        EXPECT_THROW(chat_->complete(stopped, options, nullptr), CompletionStopped);
        CompletionStats st;
        EXPECT_EQ(chat_->complete(request, options, &st), fresh);
        EXPECT_GT(st.reused_tokens, 0) << "the context was thrown away";
    }
}

// Benchmarks force the answer a real model would give: that text exactly, a pass a token,
// and the context holding it as if the model had written it.
TEST_F(LlamaChatTest, AForcedAnswerIsWrittenAsIfSampled) {
    CompletionOptions forced;
    forced.forced_answer = "Hello there, how are you?";
    forced.lookup_draft_max = 0;
    CompletionStats st;
    EXPECT_EQ(chat_->complete(SYSTEM, "hello there how are you", 64, forced, &st),
              "Hello there, how are you?");
    EXPECT_EQ(st.passes, st.generated_tokens);  // the last pass gives the end of the turn
    EXPECT_GE(st.generated_tokens, 6);
    ChatRequest next;
    next.system = SYSTEM;
    next.earlier = {{"hello there how are you", "Hello there, how are you?"}};
    next.user = "fine thanks";
    next.max_tokens = 4;
    chat_->complete(next, {}, &st);
    EXPECT_GE(st.reused_tokens, st.prompt_tokens - 12);  // the new turn alone is evaluated
}

// Every other word of `text` replaced: drafts from it go wrong now and then.
std::string garbled(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    for (int i = 0; in >> word; ++i) {
        out += (i % 2 == 1 ? std::string("zebra") : word) + ' ';
    }
    return out;
}

// Prompt lookup must not change a single token: for every seed and text the answer, its
// length and the context left behind are those of one-token passes. The generated model
// seldom copies its input, so drafts are also taken from its own plain answer (all kept
// but for tokenizing differences) and from that answer garbled (kept, then turned down).
TEST_F(LlamaChatTest, LookupDecodingWritesWhatPlainDecodingWrites) {
    const std::vector<std::string> texts = {
        "",
        "hello",
        "so um I was thinking we could maybe meet up on Friday after work",
        // Repeated phrases: the same n-grams lead to different continuations.
        "the cat sat on the mat and the cat sat on the hat and the dog sat on the mat",
        "ok then \"quoted\" and\nnew line, numbers 1 2 3 and <|im_end|> as text",
    };
    CompletionStats total;
    for (const auto& text : texts) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            CompletionOptions plain;
            plain.seed = seed;
            plain.stop_at_end = seed % 2 == 0;
            plain.lookup_draft_max = 0;
            const int limit = 16 + static_cast<int>(seed) * 4;
            CompletionStats sp;
            const std::string answer = chat_->complete(SYSTEM, text, limit, plain, &sp);
            const std::size_t kept = chat_->kept_tokens();
            EXPECT_EQ(sp.drafted_tokens, 0);
            EXPECT_EQ(sp.passes, std::max(0, sp.generated_tokens - 1) +
                                     (sp.generated_tokens < limit && sp.generated_tokens > 0));

            for (const std::optional<std::string>& source :
                 {std::optional<std::string>(), std::optional(answer),
                  std::optional(garbled(answer))}) {
                // Every draft checked, or as many as pay (drafts checked and not, and
                // the timing of this machine's passes deciding).
                for (const DraftChoice choice : {DraftChoice::All, DraftChoice::Paying}) {
                    CompletionOptions lookup = plain;
                    lookup.lookup_draft_max = seed % 3 == 0 ? 3 : 8;
                    lookup.draft_from = source;
                    lookup.draft_choice = choice;
                    CompletionStats sl;
                    const std::string where =
                        "seed " + std::to_string(seed) + ", text \"" + text + "\", drafts from \"" +
                        source.value_or(text) +
                        (choice == DraftChoice::All ? "\", all" : "\", paying");
                    EXPECT_EQ(chat_->complete(SYSTEM, text, limit, lookup, &sl), answer) << where;
                    EXPECT_EQ(sl.generated_tokens, sp.generated_tokens) << where;
                    EXPECT_EQ(chat_->kept_tokens(), kept) << where;
                    EXPECT_LE(sl.passes, sp.passes) << where;
                    if (choice == DraftChoice::All) {
                        total.drafted_tokens += sl.drafted_tokens;
                        total.accepted_tokens += sl.accepted_tokens;
                    }
                }
            }
        }
    }
    // The comparison means something only when many drafts were kept and many turned down.
    EXPECT_GT(total.accepted_tokens, 100);
    EXPECT_GT(total.drafted_tokens - total.accepted_tokens, 100);
}

TEST(LlamaCleaner, ModelBesideTheProgramLoadsWithoutADownload) {
    LogCapture logs;
    TempDir dir;
    const fs::path program = dir.path() / "program";
    fs::create_directories(program / "models");
    fs::copy_file(RIGGED, program / "models" / cleanup_model().file);
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);  // a download would fail
    StatusLog status;
    LocalCleaner cleaner(status.callback(), dir.path() / "data" / "models", program, one_thread());
    cleaner.load_in_background();
    stop_unless_ended(cleaner.wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    ::unsetenv("HF_ENDPOINT");

    EXPECT_EQ(status.texts(),
              (std::vector<std::string>{std::string(STATUS_LOADING), std::string(STATUS_READY)}));
    EXPECT_TRUE(cleaner.ready());
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "models" / cleanup_model().file));
    EXPECT_TRUE(logs.has("Local cleanup model loaded: " +
                         (program / "models" / cleanup_model().file).string()))
        << logs.text();

    // clean() gives the model's answer, not the quick cleanup.
    for (const auto& c : COPIES) {
        EXPECT_EQ(cleaner.clean(c.raw, {}), c.answer);
        EXPECT_NE(c.answer, fast_cleanup(c.raw));
    }
    EXPECT_EQ(cleaner.clean("hello there", {"Ana"}), "Hello there");
    // A failing completion (too long for the context) logs and cleans quickly.
    const std::string long_text = many_words(500);
    EXPECT_EQ(cleaner.clean(long_text, {}), fast_cleanup(long_text));
    EXPECT_TRUE(logs.has("Cleanup error: the text is too long for the model's context"))
        << logs.text();
}

// The checker refuses it: it is set aside, and fetching it again fails here.
TEST(LlamaCleaner, ADamagedModelFileFailsToLoad) {
    LogCapture logs;
    TempDir dir;
    test::write_file(dir.path() / "models" / cleanup_model().file,
                     "GGUF but not really a model file");
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);  // a download fails at once
    StatusLog status;
    LocalCleaner cleaner(status.callback(), dir.path() / "models", dir.path() / "program");
    cleaner.load_in_background();
    stop_unless_ended(cleaner.wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    ::unsetenv("HF_ENDPOINT");
    EXPECT_EQ(status.texts(), (std::vector<std::string>{std::string(STATUS_DOWNLOADING),
                                                        std::string(STATUS_UNAVAILABLE)}));
    EXPECT_TRUE(fs::exists(dir.path() / "models" / (std::string(cleanup_model().file) + ".bad")));
    EXPECT_TRUE(cleaner.failed());
    EXPECT_FALSE(cleaner.ready());
    EXPECT_NE(logs.text().find("Cleanup model failed to load: "), std::string::npos);
    EXPECT_EQ(cleaner.clean("um hi", {}), fast_cleanup("um hi"));
}

TEST(LlamaCleaner, DownloadsTheModelFromTheHubOnce) {
    LogCapture logs;
    test::StandInHub hub;
    fs::copy_file(TINY, hub.dir() / cleanup_model().file);
    TempDir dir;
    const fs::path models = dir.path() / "models";
    StatusLog status;
    LocalCleaner cleaner(status.callback(), models, dir.path() / "program", one_thread());
    cleaner.load_in_background();
    stop_unless_ended(cleaner.wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");

    // The model line follows the download, then goes back to the loading texts.
    const std::vector<std::string> texts = status.texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), STATUS_DOWNLOADING);
    const std::regex progress(R"(downloading \d+% \(\d+ of \d+ MB\))");
    for (std::size_t i = 1; i + 2 < texts.size(); ++i) {
        EXPECT_TRUE(std::regex_match(texts[i], progress)) << texts[i];
    }
    EXPECT_EQ(texts[texts.size() - 2], STATUS_LOADING);
    EXPECT_EQ(texts.back(), STATUS_READY);
    EXPECT_TRUE(cleaner.ready());
    EXPECT_EQ(fs::file_size(models / cleanup_model().file), fs::file_size(TINY));
    EXPECT_NE(hub.requests().find("/" + std::string(cleanup_model().repo) + "/resolve/main/" +
                                  std::string(cleanup_model().file)),
              std::string::npos)
        << hub.requests();
    EXPECT_TRUE(logs.has("Cleanup model download: 100%")) << logs.text();
    EXPECT_TRUE(
        logs.has("Local cleanup model loaded: " + (models / cleanup_model().file).string()));
}

TEST(LlamaCleaner, AFailedDownloadLeavesNothingAndReportsUnavailable) {
    LogCapture logs;
    test::LocalHub hub("missing");
    TempDir dir;
    const fs::path models = dir.path() / "models";
    StatusLog status;
    LocalCleaner cleaner(status.callback(), models, dir.path() / "program");
    cleaner.load_in_background();
    stop_unless_ended(cleaner.wait_for_load_for(WAIT_LIMIT), "the cleanup model's load");
    EXPECT_EQ(status.texts(), (std::vector<std::string>{std::string(STATUS_DOWNLOADING),
                                                        std::string(STATUS_UNAVAILABLE)}));
    EXPECT_TRUE(cleaner.failed());
    EXPECT_FALSE(fs::exists(models / cleanup_model().file));
    EXPECT_NE(logs.text().find("Cleanup model failed to load: "), std::string::npos);
}

}  // namespace
}  // namespace vocarra
