// Best mode end to end: the real engine, the real cleaner on the rigged model (its answer
// is known: the words it was given, with "hello" and " i" capitalised) and the real paste
// through the Qt clipboard into a real X11 text field (run under scripts/with-rigs.sh).
// Only the microphone and the recogniser are scripted: the words heard are known.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/real_checker.h"
#include "tests/support/restore_tracker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_rig.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/local_cleaner.h"
#include "text/text.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// Two chunks (silence is cut at 96800 of each 128000 samples) and the tail after them.
constexpr std::size_t TWO_CHUNKS_AND_A_TAIL = 128000 + 96800;

class BestModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        if (std::string(VOCARRA_KEY_WINDOW).empty()) {
            GTEST_SKIP() << "the key window was not built";
        }
        Json record = DEFAULT_SETTINGS();
        record["cleanup_mode"] = "best";
        record["sounds"] = false;
        settings_.replace(record);

        EngineParts parts;
        parts.audio_in = std::make_unique<test::FakeAudioInput>(mic_);
        parts.recogniser_loader = std::make_unique<test::FakeLoader>(loader_);
        parts.make_cleaner = [this](CleanerStatusCallback cb) {
            LocalCleanerOptions o;
            o.model_file = std::filesystem::path(VOCARRA_RIGGED_LLM);
            o.loader = [](const std::filesystem::path& file, int) {
                return LlamaChat::load(file, 1);
            };
            std::unique_ptr<TextCleaner> cleaner = std::make_unique<LocalCleaner>(
                std::move(cb), dir_.path() / "models", dir_.path(), std::move(o));
            return cleaner;
        };
        parts.typist =
            std::make_unique<ClipboardTypist>(std::make_shared<QtClipboard>(), make_keyboard_hook(),
                                              TypingDelays{}, restores_->starter());
        // This shared machine is always busy: the model is waited for, as on a quiet one.
        parts.machine_busy = [] { return false; };
        engine_ = std::make_unique<Engine>(settings_, ui_, std::move(parts));
        engine_->load_models();
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!engine_->cleaner().ready()) {
            ASSERT_FALSE(engine_->cleaner().failed()) << "the rigged model did not load";
            ASSERT_LT(std::chrono::steady_clock::now(), limit)
                << "the rigged model was not loaded within 60 s";
            std::this_thread::sleep_for(20ms);
        }
        window_ = std::make_unique<test::KeyWindow>(VOCARRA_KEY_WINDOW);
        ASSERT_TRUE(window_->wait_focused()) << "the key window never had the focus";
    }

    void TearDown() override {
        if (engine_) {
            ASSERT_TRUE(engine_->wait_idle_for(60s)) << "a finishing run was still going";
        }
        engine_.reset();
    }

    // Dictates `samples` of silence while the recogniser hears `texts` in turn; the text
    // pasted into the window, and the record.
    std::pair<std::string, HistoryEntry> dictate(std::vector<std::string> texts,
                                                 std::size_t samples) {
        auto call = std::make_shared<std::atomic<std::size_t>>(0);
        loader_->recogniser->answer = [texts, call](std::span<const float>) {
            const std::size_t i = (*call)++;
            return i < texts.size() ? texts[i] : std::string();
        };
        const test::KeyWindow::Mark mark = window_->mark();
        const std::string before = window_->text();
        std::this_thread::sleep_for(900ms);  // taps closer than 0.8 s are ignored
        engine_->toggle();
        EXPECT_TRUE(engine_->recording()) << "the recording did not start";
        mic_->feed(test::tone(samples, 0.0f), 800);
        std::this_thread::sleep_for(900ms);
        engine_->toggle();
        EXPECT_TRUE(engine_->wait_idle_for(60s)) << "the dictation did not finish within 60 s";
        std::string pasted;
        EXPECT_TRUE(window_->wait_for(
            [&](const std::string& line) {
                // The field's whole text: what was there, then the paste.
                if (line.starts_with("text " + before)) {
                    pasted = line.substr(5 + before.size());
                    return true;
                }
                return false;
            },
            10s, mark))
            << "nothing reached the window";
        HistoryEntry record;
        while (auto m = ui_.try_take()) {
            if (auto* h = std::get_if<HistoryMessage>(&*m)) {
                record = h->record;
            }
        }
        return {pasted, record};
    }

    TempDir dir_;
    Settings settings_;
    UiQueue ui_;
    std::shared_ptr<test::FakeMic> mic_ = std::make_shared<test::FakeMic>();
    std::shared_ptr<test::LoaderScript> loader_ = std::make_shared<test::LoaderScript>();
    std::shared_ptr<test::RestoreTracker> restores_ = std::make_shared<test::RestoreTracker>();
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<test::KeyWindow> window_;
};

TEST_F(BestModeTest, TheModelsAnswerIsPastedForOnePieceAndForSeveral) {
    struct Case {
        const char* name;
        std::vector<std::string> heard;  // the chunks' texts, then the tail's
        std::size_t samples;
        std::string answer;  // the rigged model's answers joined
    };
    // The rigged model writes back the whole user message, so for a piece after the first
    // it writes the line that says the piece continues too, and that answer is not used:
    // those pieces get the quick cleanup from the cleaner itself.
    const std::vector<Case> cases = {
        {"one piece, cleaned after the stop",
         {"so i think we should go to the park tomorrow"},
         16000 * 3,
         "so I think we should go to the park tomorrow"},
        {"three pieces, the first one's answer used",
         {"so i think we should go to the park tomorrow", "hello there how are you",
          "then we could bring some lunch"},
         TWO_CHUNKS_AND_A_TAIL,
         "so I think we should go to the park tomorrow " + fast_cleanup("hello there how are you") +
             " " + fast_cleanup("then we could bring some lunch")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string raw;
        for (const std::string& t : c.heard) {
            raw += (raw.empty() ? "" : " ") + t;
        }
        const auto [pasted, record] = dictate(c.heard, c.samples);
        EXPECT_EQ(pasted, c.answer);
        EXPECT_NE(pasted, fast_cleanup(raw)) << "the quick cleanup was pasted";
        EXPECT_EQ(record.clean, c.answer);
        EXPECT_EQ(record.mode, CleanupMode::Best);
        EXPECT_EQ(record.quick_cleanup, std::nullopt);
    }
}

}  // namespace
}  // namespace vocarra
