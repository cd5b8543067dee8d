#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/download_progress.h"
#include "hub/model_check.h"
#include "text/cleaner/chat_model.h"
#include "text/text_cleaner.h"

namespace vocarra {

inline constexpr std::string_view CLEANUP_INSTRUCTIONS =
    "You clean up voice-dictated text. Rewrite the raw spoken transcript as clean, natural, "
    "casual text in the speaker's own voice.\n"
    "Rules:\n"
    "- Remove filler words (um, uh, like when used as filler, you know, so at sentence "
    "starts).\n"
    "- Fix self-corrections: if the speaker says something then corrects it, keep ONLY the "
    "corrected version.\n"
    "- Remove false starts and repeated words.\n"
    "- Keep the casual, natural tone. Do NOT make it formal. Keep slang and personality.\n"
    "- Fix punctuation and capitalization. Break into paragraphs where natural.\n"
    "- Do NOT add new ideas, do NOT summarize, do NOT answer questions in the text, do NOT "
    "change the meaning.\n"
    "- Output ONLY the cleaned text. No preamble, no quotes, no explanations.";

// The cleaner's "model" texts; while the file downloads, cleanup_download_text's
// "downloading 17% (170 of 986 MB)" a few times a second.
inline constexpr std::string_view STATUS_DOWNLOADING =
    "Downloading cleanup model (one time, ~1 GB)...";
inline constexpr std::string_view STATUS_LOADING = "Loading cleanup model...";
inline constexpr std::string_view STATUS_READY = "Ready";
inline constexpr std::string_view STATUS_UNAVAILABLE =
    "Cleanup model unavailable - using Fastest mode";

// Turns a model file into a chat model with the given thread count. Throws on failure.
using ChatModelLoader =
    std::function<std::shared_ptr<ChatModel>(const std::filesystem::path& file, int threads)>;

// Fetches the cleanup model file (cleanup_model()) into the folder and returns its path. Throws on
// failure. `progress` receives the download's bytes now and then.
using ModelFetcher = std::function<std::filesystem::path(const std::filesystem::path& folder,
                                                         const DownloadProgress& progress)>;

struct LocalCleanerOptions {
    ChatModelLoader loader;                                 // default: llama.cpp
    ModelFetcher fetcher;                                   // default: the model-hub client
    std::optional<unsigned> processors;                     // default: what the system reports
    std::optional<std::filesystem::path> model_file;        // a file to load instead of the lookup
    std::function<void(int percent)> on_download_progress;  // besides the log lines
    ModelChecker checker;  // default: check_model_file (a load in a child process)
};

// The local language-model cleaner: finds or fetches the model file, checks it (a damaged
// file in the models folder is set aside and fetched once more), loads it on a
// thread of its own and cleans one text per dictation, falling back to the quick cleanup
// whenever the model is not ready, fails or gives an unusable answer.
//
// Loads never overlap (a request while one runs is ignored), completions run one at a
// time, and a replaced model instance lives until the completion using it has ended.
class LocalCleaner : public TextCleaner {
  public:
    LocalCleaner(CleanerStatusCallback status_cb, std::filesystem::path models_dir,
                 std::filesystem::path program_dir, LocalCleanerOptions options = {});
    // Waits for a running load to end.
    ~LocalCleaner() override;
    LocalCleaner(const LocalCleaner&) = delete;
    LocalCleaner& operator=(const LocalCleaner&) = delete;

    void load_in_background() override;
    bool ready() const override { return ready_.load(std::memory_order_acquire); }
    // A load has failed with a non-empty error text.
    bool failed() const override;
    std::string clean(const std::string& raw, const std::vector<std::string>& vocab,
                      const Language& language = ENGLISH) override;
    // The piece as the newest turn of a conversation whose earlier turns are the pieces
    // before it (first_piece_shown on); the guards judge the answer against the piece alone.
    std::string clean_piece(const std::string& piece, const std::vector<CleanedPiece>& before,
                            const std::vector<std::string>& vocab, std::stop_token stop,
                            const Language& language = ENGLISH) override;
    // Evaluates the next piece's prompt up to its text (for a first piece: the instructions
    // with the vocabulary, and the start of the user turn), while no completion runs.
    void prepare_piece(const std::vector<CleanedPiece>& before,
                       const std::vector<std::string>& vocab,
                       const Language& language = ENGLISH) override;
    void set_between_passes(BetweenPasses wait) override;

    // The error text of the last failed load, if one failed.
    std::optional<std::string> failed_text() const;
    bool loading() const { return loading_.load(std::memory_order_acquire); }
    // Waits until no load is running (orderly shutdown).
    void wait_for_load();
    // The same for at most `limit`: false when a load still runs after it (tests).
    [[nodiscard]] bool wait_for_load_for(std::chrono::milliseconds limit);
    // The model file a load uses: the models folder, else "models" beside the program,
    // else the models folder (to be fetched). A model_file option overrides the lookup.
    std::filesystem::path model_path() const;
    int thread_count() const;

  private:
    void _load();
    // The model file, fetched when missing and checked. Throws when there is no usable one.
    std::filesystem::path _checked_model_path(const std::function<void(std::string_view)>& report);
    std::shared_ptr<ChatModel> _llm() const;
    // The request for `user_text` as the piece after `before`; its system message and
    // limit are set by _clean.
    static ChatRequest _piece_request(const std::string& user_text,
                                      const std::vector<CleanedPiece>& before);
    // Cleans `raw` (a dictation or a piece, in `language`) with `request`'s messages; the
    // answer loses a copy of `context` at its start. The quick cleanup of `raw` on any
    // failure, on an answer the guards reject and when `stop` is requested first.
    std::string _clean(const std::string& raw, ChatRequest request, const std::string& context,
                       const std::vector<std::string>& vocab, const Language& language,
                       std::stop_token stop = {});

    CleanerStatusCallback status_cb_;
    std::filesystem::path models_dir_;
    std::filesystem::path program_dir_;
    LocalCleanerOptions options_;

    mutable std::mutex state_mutex_;  // llm_, failed_, last_system_, between_passes_, loader_
    std::shared_ptr<ChatModel> llm_;
    std::optional<std::string> failed_;
    std::string last_system_;  // the system message of the last cleaning
    BetweenPasses between_passes_;
    std::thread loader_;

    std::atomic<bool> ready_{false};
    std::atomic<bool> loading_{false};
    std::mutex load_end_mutex_;  // loading_ cleared, for load_ended_
    std::condition_variable load_ended_;
    std::mutex completion_mutex_;  // one completion at a time
};

}  // namespace vocarra
