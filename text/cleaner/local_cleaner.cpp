#include "text/cleaner/local_cleaner.h"

#include <exception>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/memory_shortage.h"
#include "core/model_files.h"
#include "core/platform/cpu_times.h"
#include "hub/hub_client.h"
#include "text/cleaner/cleanup_rules.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/piece_prompt.h"
#include "text/text.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<ChatModel> load_llama(const fs::path& file, int threads) {
    return LlamaChat::load(file, threads);
}

fs::path fetch_from_hub(const fs::path& folder, const DownloadProgress& progress) {
    return fetch_hub_file(hub_file(cleanup_model()), folder, progress);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

}  // namespace

LocalCleaner::LocalCleaner(CleanerStatusCallback status_cb, fs::path models_dir,
                           fs::path program_dir, LocalCleanerOptions options)
    : status_cb_(std::move(status_cb)),
      models_dir_(std::move(models_dir)),
      program_dir_(std::move(program_dir)),
      options_(std::move(options)) {
    if (!options_.loader) {
        options_.loader = load_llama;
    }
    if (!options_.fetcher) {
        options_.fetcher = fetch_from_hub;
    }
}

LocalCleaner::~LocalCleaner() {
    wait_for_load();
}

void LocalCleaner::load_in_background() {
    bool idle = false;
    if (!loading_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
        return;  // a load is under way; it will bring the model
    }
    std::lock_guard lock(state_mutex_);
    if (loader_.joinable()) {
        loader_.join();  // the previous load has ended (loading_ was clear)
    }
    loader_ = std::thread([this] {
        _load();
        {
            std::lock_guard ended(load_end_mutex_);
            loading_.store(false, std::memory_order_release);
        }
        load_ended_.notify_all();
    });
}

bool LocalCleaner::wait_for_load_for(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(load_end_mutex_);
        if (!load_ended_.wait_for(lock, limit, [&] { return !loading(); })) {
            return false;
        }
    }
    wait_for_load();  // the loader's work has ended: the join is at once
    return true;
}

void LocalCleaner::wait_for_load() {
    std::thread t;
    {
        std::lock_guard lock(state_mutex_);
        t = std::move(loader_);
    }
    if (t.joinable()) {
        t.join();
    }
}

bool LocalCleaner::failed() const {
    std::lock_guard lock(state_mutex_);
    return failed_ && !failed_->empty();
}

std::optional<std::string> LocalCleaner::failed_text() const {
    std::lock_guard lock(state_mutex_);
    return failed_;
}

fs::path LocalCleaner::model_path() const {
    if (options_.model_file) {
        return *options_.model_file;
    }
    const fs::path first = models_dir_ / cleanup_model().file;
    if (!is_file(first)) {
        const fs::path beside = program_dir_ / "models" / cleanup_model().file;
        if (!program_dir_.empty() && is_file(beside)) {
            return beside;
        }
    }
    return first;
}

int LocalCleaner::thread_count() const {
    if (options_.processors) {
        return cleaner_thread_count(options_.processors);
    }
    return cleaner_thread_count(usable_processors());
}

std::shared_ptr<ChatModel> LocalCleaner::_llm() const {
    std::lock_guard lock(state_mutex_);
    return llm_;
}

fs::path LocalCleaner::_checked_model_path(const std::function<void(std::string_view)>& report) {
    const fs::path path = model_path();
    auto fetch = [&] {
        if (is_file(path) || options_.model_file) {
            return path;
        }
        report(STATUS_DOWNLOADING);
        int next_logged = 0;  // a log line at every tenth of the way
        int last_percent = -1;
        ProgressGate gate;
        return options_.fetcher(
            models_dir_, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                if (download_known(done, total) && gate.open(ProgressGate::Clock::now())) {
                    report(cleanup_download_text(done, total));
                }
                if (!total || *total == 0) {
                    return;
                }
                const int percent = download_percent(done, *total);
                if (percent == last_percent) {
                    return;
                }
                last_percent = percent;
                if (percent >= next_logged) {
                    log("Cleanup model download:", std::to_string(percent) + "%");
                    next_logged = percent / 10 * 10 + 10;
                }
                if (options_.on_download_progress) {
                    options_.on_download_progress(percent);
                }
            });
    };
    // Only a file of the models folder is set aside and fetched again; one beside the
    // program or given by name is the user's to replace.
    const bool ours = !options_.model_file && path.parent_path() == models_dir_;
    const CheckedModelFile file =
        ours
            ? fetch_checked_model(ModelKind::cleanup, "Cleanup model", path, fetch,
                                  options_.checker)
            : CheckedModelFile{path, options_.checker ? options_.checker(ModelKind::cleanup, path)
                                                      : check_model_file(ModelKind::cleanup, path)};
    switch (file.check.verdict) {
        case ModelVerdict::passed:
            break;
        case ModelVerdict::unchecked:
            // Loading a file no checker has loaded could take the program down.
            throw std::runtime_error(not_checked_text("cleanup model", file.path, file.check));
        case ModelVerdict::damaged:
            throw std::runtime_error("cannot load the cleanup model " +
                                     file.path.filename().string() + " - " + file.check.reason);
        case ModelVerdict::no_memory:
            throw OutOfMemoryError("not enough memory for the cleanup model " +
                                   file.path.filename().string());
    }
    return file.path;
}

void LocalCleaner::_load() {
    auto report = [this](std::string_view text) {
        if (status_cb_) {
            status_cb_(std::string(text));
        }
    };
    try {
        const fs::path path = _checked_model_path(report);
        report(STATUS_LOADING);
        std::shared_ptr<ChatModel> chat = options_.loader(path, thread_count());
        if (!chat) {
            throw std::runtime_error("no model instance was made from " + path.string());
        }
        std::string system;
        {
            std::lock_guard lock(state_mutex_);
            system = last_system_;
        }
        // Evaluate the system message now, so the first dictation only pays for its own text.
        chat->prepare(system.empty() ? cleanup_system_message({}) : system);
        std::shared_ptr<ChatModel> old;
        {
            std::lock_guard lock(state_mutex_);
            old = std::exchange(llm_, std::move(chat));
        }
        old.reset();  // a completion still using it holds its own reference
        ready_.store(true, std::memory_order_release);
        report(STATUS_READY);
        log("Local cleanup model loaded:", path);
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(state_mutex_);
            failed_ = e.what();
        }
        log("Cleanup model failed to load:", e.what());
        report(STATUS_UNAVAILABLE);
    } catch (...) {
        {
            std::lock_guard lock(state_mutex_);
            failed_ = "unknown error";
        }
        log("Cleanup model failed to load:", "unknown error");
        report(STATUS_UNAVAILABLE);
    }
}

std::string LocalCleaner::clean(const std::string& raw, const std::vector<std::string>& vocab,
                                const Language& language) {
    ChatRequest request;
    request.user = raw;
    return _clean(raw, std::move(request), {}, vocab, language);
}

ChatRequest LocalCleaner::_piece_request(const std::string& user_text,
                                         const std::vector<CleanedPiece>& before) {
    ChatRequest request;
    for (std::size_t i = first_piece_shown(before.size()); i < before.size(); ++i) {
        request.earlier.push_back({piece_user_message(before[i].raw, i > 0), before[i].clean});
    }
    request.user = piece_user_message(user_text, !before.empty());
    return request;
}

std::string LocalCleaner::clean_piece(const std::string& piece,
                                      const std::vector<CleanedPiece>& before,
                                      const std::vector<std::string>& vocab, std::stop_token stop,
                                      const Language& language) {
    std::string cleaned_before;
    for (const CleanedPiece& p : before) {
        cleaned_before += (cleaned_before.empty() ? "" : " ") + p.clean;
    }
    return _clean(piece, _piece_request(piece, before), piece_context(cleaned_before), vocab,
                  language, std::move(stop));
}

void LocalCleaner::prepare_piece(const std::vector<CleanedPiece>& before,
                                 const std::vector<std::string>& vocab, const Language& language) {
    if (!ready()) {
        return;
    }
    try {
        ChatRequest request = _piece_request("", before);
        request.system = cleanup_system_message(vocab, language);
        std::lock_guard serial(completion_mutex_);
        const std::shared_ptr<ChatModel> llm = _llm();
        if (!llm) {
            return;
        }
        {
            std::lock_guard lock(state_mutex_);
            request.between_passes = between_passes_;
        }
        llm->prepare_turn(request);
    } catch (const std::exception& e) {
        log("Cleanup error:", e.what());
    } catch (...) {
        log("Cleanup error:", "unknown error");
    }
}

void LocalCleaner::set_between_passes(BetweenPasses wait) {
    std::lock_guard lock(state_mutex_);
    between_passes_ = std::move(wait);
}

std::string LocalCleaner::_clean(const std::string& raw, ChatRequest request,
                                 const std::string& context, const std::vector<std::string>& vocab,
                                 const Language& language, std::stop_token stop) {
    if (!ready() || stop.stop_requested()) {
        return fast_cleanup(raw, language);
    }
    try {
        request.system = cleanup_system_message(vocab, language);
        request.max_tokens = cleanup_token_limit(raw);
        std::lock_guard serial(completion_mutex_);
        const std::shared_ptr<ChatModel> llm = _llm();
        if (!llm) {
            throw std::runtime_error("the model is not loaded");
        }
        {
            std::lock_guard lock(state_mutex_);
            last_system_ = request.system;
            request.between_passes = between_passes_;
        }
        if (stop.stop_possible()) {
            request.between_passes = [wait = std::move(request.between_passes),
                                      stop](ModelPass pass) {
                // After a pass nothing may throw.
                if (pass == ModelPass::Ended || pass == ModelPass::Kept) {
                    if (wait) {
                        wait(pass);
                    }
                    return;
                }
                if (stop.stop_requested()) {
                    throw CompletionStopped();
                }
                if (wait) {
                    wait(pass);
                }
                if (stop.stop_requested()) {
                    if (wait) {
                        wait(ModelPass::Ended);  // the pass told of never runs
                    }
                    throw CompletionStopped();
                }
            };
        }
        CheckedAnswer answer =
            check_answer(raw, drop_repeated_context(llm->complete(request), context), language);
        if (answer.verdict == AnswerVerdict::usable) {
            return std::move(answer.text);
        }
        if (answer.verdict == AnswerVerdict::lost_words ||
            answer.verdict == AnswerVerdict::other_language) {
            log("Cleanup rejected:", answer.reason);
        }
    } catch (const CompletionStopped&) {
        // The caller no longer waits for this answer.
    } catch (const std::exception& e) {
        log("Cleanup error:", e.what());
    } catch (...) {
        log("Cleanup error:", "unknown error");
    }
    return fast_cleanup(raw, language);
}

}  // namespace vocarra
