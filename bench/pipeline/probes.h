#pragma once

// Thin wrappers around the engine's real parts that note when they are called: the speech
// model's transcriptions (to see what the chunk worker still had to do at the stop) and
// the paste (the end of the measured span). They add a clock reading and a push_back.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/pipeline/speech.h"
#include "engine/recogniser.h"
#include "engine/typist.h"
#include "text/text_cleaner.h"

namespace vocarra::bench {

using TimePoint = std::chrono::steady_clock::time_point;

struct TranscribeCall {
    std::thread::id thread;
    TimePoint start;
    TimePoint end;
    std::size_t samples = 0;
    std::string text;
};

// Every transcription of the wrapped model, in the order they ended.
struct CallLog {
    std::mutex mutex;
    std::vector<TranscribeCall> calls;

    std::vector<TranscribeCall> take() {
        std::lock_guard guard(mutex);
        return std::exchange(calls, {});
    }
};

// The wrapped model's transcriptions, timed; their text is the passage's words spoken in
// the audio (see SpokenWords) when `words` is given.
class TimedRecogniser final : public Recogniser {
  public:
    TimedRecogniser(std::shared_ptr<Recogniser> inner, std::shared_ptr<CallLog> log,
                    std::shared_ptr<SpokenWords> words)
        : inner_(std::move(inner)), log_(std::move(log)), words_(std::move(words)) {}
    std::string transcribe(std::span<const float> audio,
                           const std::optional<std::string>& hint) override {
        TranscribeCall call;
        call.thread = std::this_thread::get_id();
        call.samples = audio.size();
        call.start = std::chrono::steady_clock::now();
        call.text = inner_->transcribe(audio, hint);
        if (words_) {
            call.text = words_->next(audio.size());
        }
        call.end = std::chrono::steady_clock::now();
        std::lock_guard guard(log_->mutex);
        log_->calls.push_back(call);
        return call.text;
    }

  private:
    std::shared_ptr<Recogniser> inner_;
    std::shared_ptr<CallLog> log_;
    std::shared_ptr<SpokenWords> words_;
};

class TimedLoader final : public RecogniserLoader {
  public:
    TimedLoader(std::unique_ptr<RecogniserLoader> inner, std::shared_ptr<CallLog> log,
                std::shared_ptr<SpokenWords> words)
        : inner_(std::move(inner)), log_(std::move(log)), words_(std::move(words)) {}
    std::shared_ptr<Recogniser> load(const std::string& name,
                                     const DownloadProgress& progress) override {
        return std::make_shared<TimedRecogniser>(inner_->load(name, progress), log_, words_);
    }

  private:
    std::unique_ptr<RecogniserLoader> inner_;
    std::shared_ptr<CallLog> log_;
    std::shared_ptr<SpokenWords> words_;
};

// The engine's cleaner, with the time of its last clean() in seconds.
class TimedCleaner final : public TextCleaner {
  public:
    // One piece's cleaning.
    struct PieceCall {
        TimePoint start;
        TimePoint end;
    };

    explicit TimedCleaner(std::unique_ptr<TextCleaner> inner) : inner_(std::move(inner)) {}
    void load_in_background() override { inner_->load_in_background(); }
    bool ready() const override { return inner_->ready(); }
    bool failed() const override { return inner_->failed(); }
    std::string clean(const std::string& raw, const std::vector<std::string>& vocab,
                      const Language& language = ENGLISH) override {
        const auto t0 = std::chrono::steady_clock::now();
        std::string out = inner_->clean(raw, vocab, language);
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        last_seconds_.store(d.count());
        return out;
    }
    void set_between_passes(BetweenPasses wait) override {
        inner_->set_between_passes(std::move(wait));
    }
    void prepare_piece(const std::vector<CleanedPiece>& before,
                       const std::vector<std::string>& vocab,
                       const Language& language = ENGLISH) override {
        inner_->prepare_piece(before, vocab, language);
    }
    std::string clean_piece(const std::string& piece, const std::vector<CleanedPiece>& before,
                            const std::vector<std::string>& vocab, std::stop_token stop,
                            const Language& language = ENGLISH) override {
        const auto t0 = std::chrono::steady_clock::now();
        std::string out = inner_->clean_piece(piece, before, vocab, std::move(stop), language);
        const auto t1 = std::chrono::steady_clock::now();
        last_seconds_.store(std::chrono::duration<double>(t1 - t0).count());
        std::lock_guard guard(mutex_);
        pieces_.push_back({t0, t1});
        return out;
    }
    // The last cleaning's seconds (a whole text or a piece).
    double take_seconds() { return last_seconds_.exchange(0.0); }
    std::vector<PieceCall> take_pieces() {
        std::lock_guard guard(mutex_);
        return std::exchange(pieces_, {});
    }
    TextCleaner& inner() { return *inner_; }

  private:
    std::unique_ptr<TextCleaner> inner_;
    std::atomic<double> last_seconds_{0.0};
    std::mutex mutex_;
    std::vector<PieceCall> pieces_;
};

// One paste: when it came, on which thread, and the text.
struct Paste {
    TimePoint at;
    std::thread::id thread;
    std::string text;
};

// A typist that pastes nowhere and notes the moment it is asked to.
class StampTypist final : public Typist {
  public:
    struct Box {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Paste> paste;

        std::optional<Paste> take() {
            std::lock_guard guard(mutex);
            return std::exchange(paste, std::nullopt);
        }
    };

    explicit StampTypist(std::shared_ptr<Box> box) : box_(std::move(box)) {}
    void type_into_active_app(const std::string& text) override {
        Paste p{std::chrono::steady_clock::now(), std::this_thread::get_id(), text};
        std::lock_guard guard(box_->mutex);
        box_->paste = std::move(p);
        box_->cv.notify_all();
    }

  private:
    std::shared_ptr<Box> box_;
};

}  // namespace vocarra::bench
