// The default models' own formats through the program's own classes and settings: a
// speech model with base.en's dimensions at q8_0 and a cleanup model with
// Qwen2.5-1.5B's dimensions and Q4_K_M's tensor types. Both are generated with random
// weights, so what they say is arbitrary; what matters is that every engine path these
// formats take runs: the model check in a child process, weight repacking, the quantized
// matrix kernels for a prompt and for single tokens, the kept prompt prefix. The tiny
// test models are f16 and f32/q8_0 and take none of the quantized kernels for large
// matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ascii.h"
#include "core/constants.h"
#include "engine/whisper/whisper_recogniser.h"
#include "hub/model_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voice_like.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/local_cleaner.h"
#include "text/text.h"

namespace vocarra {
namespace {

namespace fs = std::filesystem;

const fs::path SPEECH_MODEL = VOCARRA_BASE_Q8_0_MODEL;
const fs::path CLEANUP_MODEL = VOCARRA_LLM_Q4_K_M_MODEL;
// The check (at most MODEL_CHECK_DEADLINE) and the load on two busy cores.
constexpr std::chrono::seconds LOAD_DEADLINE{360};

// The real checker program for the life of the object, and a folder for a link to the
// model: the checker remembers a passed file beside it ("{file}.checked"), and each run
// must check afresh.
class CheckedCopy {
  public:
    explicit CheckedCopy(const fs::path& model) : link_(dir_.path() / model.filename()) {
        fs::create_symlink(model, link_);
        ::setenv("VOCARRA_MODEL_CHECK", VOCARRA_MODEL_CHECK_PROGRAM, 1);
    }
    ~CheckedCopy() { ::unsetenv("VOCARRA_MODEL_CHECK"); }
    CheckedCopy(const CheckedCopy&) = delete;
    CheckedCopy& operator=(const CheckedCopy&) = delete;
    const fs::path& path() const { return link_; }
    const fs::path& dir() const { return dir_.path(); }

  private:
    TempDir dir_;
    fs::path link_;
};

using test::voice_like;

// The steps of the program's loader for "base.en" (which would not take this file: it
// cannot match the real file's pinned size and checksum): the check in the checker
// program, then the recogniser with the default options (all processors, the warm-up,
// the window fitted to the audio). Longer audio takes the same kernels on larger
// matrices, and the generated model's random decoding of some of it takes minutes.
TEST(RealFormats, TheBaseSizedQ8SpeechModelPassesItsCheckAndTranscribes) {
    ASSERT_TRUE(fs::exists(SPEECH_MODEL)) << SPEECH_MODEL;
    CheckedCopy model(SPEECH_MODEL);
    const ModelCheck check = check_model_file(ModelKind::speech, model.path());
    ASSERT_EQ(check.verdict, ModelVerdict::passed) << check.reason;

    WhisperRecogniser recogniser(model.path(), std::nullopt, WhisperOptions{});
    // The warm-up has decoded a moment of quiet without a prompt; an 8 s chunk with the
    // vocabulary hint adds the prompt batch to the decoder.
    const std::string text = recogniser.transcribe(voice_like(8.0, 7), "Vocarra, Kubernetes");
    // What the random weights say is arbitrary, but they say something ("igiio igiio ..."
    // here): an empty text is a decoder that never ran or whose segments were lost.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, ascii::trim(text, ascii::is_json_space)) << "the text is trimmed";
}

// Cuts the cleaner's answers to a few tokens, all of them generated: the generated model
// seldom ends an answer, and each further token is one more of the same single-token steps.
class ShortAnswers : public ChatModel {
  public:
    explicit ShortAnswers(std::unique_ptr<LlamaChat> chat) : chat_(std::move(chat)) {}
    void prepare(const std::string& system) override { chat_->prepare(system); }
    void prepare_turn(const ChatRequest& next) override { chat_->prepare_turn(next); }
    std::string complete(const ChatRequest& request) override {
        CompletionOptions options;
        options.stop_at_end = false;
        ChatRequest shorter = request;
        shorter.max_tokens = std::min(request.max_tokens, ANSWER_TOKENS);
        last_answer = chat_->complete(shorter, options, &last);
        return last_answer;
    }

    static constexpr int ANSWER_TOKENS = 8;
    CompletionStats last;
    std::string last_answer;

  private:
    std::unique_ptr<LlamaChat> chat_;
};

// The cleaner as the program runs it: the model file checked in the checker program,
// loaded on the cleaner's own thread with its thread count, the system message evaluated
// at load (one prompt batch), then a dictation's user turn on that kept prefix and
// single-token steps.
TEST(RealFormats, TheQ4KMCleanupModelPassesItsCheckAndCompletes) {
    ASSERT_TRUE(fs::exists(CLEANUP_MODEL)) << CLEANUP_MODEL;
    CheckedCopy model(CLEANUP_MODEL);
    std::optional<ModelCheck> check;
    std::shared_ptr<ShortAnswers> chat;
    int loaded_threads = 0;
    LocalCleanerOptions options;
    options.model_file = model.path();
    options.checker = [&](ModelKind kind, const fs::path& file) {
        check = check_model_file(kind, file);  // what the default checker does
        return *check;
    };
    options.loader = [&](const fs::path& file, int threads) {
        loaded_threads = threads;
        chat = std::make_shared<ShortAnswers>(LlamaChat::load(file, threads));
        return chat;
    };
    LocalCleaner cleaner(nullptr, model.dir(), model.dir(), options);
    cleaner.load_in_background();
    const auto deadline = std::chrono::steady_clock::now() + LOAD_DEADLINE;
    while (cleaner.loading() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(cleaner.loading()) << "the cleanup model's check and load did not end within "
                                    << LOAD_DEADLINE.count() << " s";
    cleaner.wait_for_load();
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->verdict, ModelVerdict::passed) << check->reason;
    ASSERT_TRUE(cleaner.ready()) << cleaner.failed_text().value_or("");
    EXPECT_EQ(loaded_threads, cleaner.thread_count());

    // The generated model's answer, where the guards take it, else the quick cleanup.
    const std::string raw = "so um I think we should uh meet on Friday";
    const std::string out = cleaner.clean(raw, {});
    EXPECT_EQ(out, usable_answer(raw, chat->last_answer).value_or(fast_cleanup(raw)))
        << "the model said: " << chat->last_answer;
    EXPECT_EQ(chat->last.generated_tokens, ShortAnswers::ANSWER_TOKENS);
    EXPECT_GT(chat->last.reused_tokens, 100);  // the system message evaluated at load
    EXPECT_GT(chat->last.prompt_tokens, chat->last.reused_tokens);
}

// Prompt lookup on the real kernels: drafts that are kept go on being checked several at a
// pass, drafts that are turned down stop being checked (a pass over more tokens costs more
// here than a wrong draft can win), and when they are kept again drafting comes back. The
// answer is forced, so how many drafts are kept is the test's choice.
TEST(RealFormats, TheQ4KMModelChecksDraftsWhereTheyPay) {
    ASSERT_TRUE(fs::exists(CLEANUP_MODEL)) << CLEANUP_MODEL;
    auto chat = LlamaChat::load(CLEANUP_MODEL, 2);
    const std::string answer =
        "we could meet on friday after work to go over the budget numbers for the new project "
        "and figure out who is going to handle the design";
    // After every pair of the answer's words a word it never says: each draft's first token
    // is turned down.
    std::vector<std::string> words;
    std::istringstream in(answer);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    std::string wrong;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        wrong += words[i] + ' ' + words[i + 1] + " zebra ";
    }
    // Drafted tokens per pass of one answer drafted from `source`.
    const auto drafted_per_pass = [&](const std::string& source) {
        CompletionOptions options;
        options.forced_answer = answer;
        options.draft_from = source;
        CompletionStats st;
        EXPECT_EQ(chat->complete("Clean up the text.", "please clean this", 64, options, &st),
                  answer);
        return st.passes > 0 ? static_cast<double>(st.drafted_tokens) / st.passes : 0.0;
    };
    drafted_per_pass(answer);  // every size timed once a few times
    drafted_per_pass(answer);
    EXPECT_GE(drafted_per_pass(answer), 1.5) << "kept drafts";
    drafted_per_pass(wrong);
    drafted_per_pass(wrong);
    EXPECT_LE(drafted_per_pass(wrong), 0.35) << "drafts turned down";
    // Back from a low rate one checked token a pass at first: a few answers, and the
    // machine's times (busy beside other tests) decide between one draft and three.
    for (int i = 0; i < 4; ++i) {
        drafted_per_pass(answer);
    }
    EXPECT_GE(drafted_per_pass(answer), 0.5) << "drafts kept again";
}

}  // namespace
}  // namespace vocarra
