#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/types.h"
#include "engine/chunk_worker.h"
#include "engine/cleanup.h"
#include "engine/clock.h"
#include "engine/paste_order.h"
#include "engine/piece_cleaner.h"
#include "engine/piece_rules.h"
#include "engine/recording.h"
#include "engine/typist.h"
#include "engine/window_messages.h"

namespace vocarra {

// Finishes each stopped recording on a thread of its own, in named steps: its texts
// gathered and joined, the text rules, the cleanup, the quick cleanup for what the model
// could not clean in time, the paste (in the order of the stops), the History record,
// and the outcome on the state line (which the window's recording indicator follows).
//
// Threads: start() and retire() are called by the recorder under its lock, from whatever
// thread tapped; each run then goes on a detached thread of its own, counted under
// runs_mutex_ so that wait_idle() (the owner's thread) can wait for every run. Runs
// overlap; only their pastes and records are taken in turn (PasteOrder has its own lock).
class Finisher {
  public:
    using Transcribe = std::function<std::string(std::span<const float> audio)>;

    // No typist: every paste fails.
    Finisher(Settings& settings, WindowMessages& messages, Clock& clock, Transcribe transcribe,
             ChunkWorker& chunks, Cleanup& cleanup, Typist* typist);

    // Hands a stopped (or recovered) recording, with its audio after the last chunk, to a
    // finishing run of its own. Throws, starting nothing, when no thread could be started.
    void start(std::vector<float> rest, std::shared_ptr<Recording> rec);
    // Stops a cancelled recording's piece cleaner off the caller's thread (it may be
    // mid-piece), counted like a run.
    void retire(std::unique_ptr<PieceCleaner> pieces);

    bool idle();
    void wait_idle();
    [[nodiscard]] bool wait_idle_for(std::chrono::milliseconds timeout);

  private:
    // What the speech model heard of one recording.
    struct Heard {
        std::vector<std::string> texts;   // chunk texts, then the held ones, then the tail
        std::optional<std::string> tail;  // the tail's text, when it had one
        PieceCleaner* pieces = nullptr;   // cleaned while recording (owned by the recording)
        PieceRules* rules = nullptr;      // what split the pieces (owned by the recording)
        Language language = ENGLISH;      // the recording's
    };
    // The cleanup's outcome.
    struct Cleaned {
        std::string text;
        std::optional<QuickCleanup> quick;  // how much got the quick cleanup on a busy machine
    };

    // Runs `task` on a thread of its own, counted as a run. Throws, uncounted, when no
    // thread could be started.
    template <class Task>
    void _run_counted(Task task);
    void _finish(std::vector<float> rest, const std::shared_ptr<Recording>& rec,
                 PasteOrder::Ticket turn);

    // The steps, in order.
    Heard _gather(std::vector<float> rest, const std::shared_ptr<Recording>& rec);
    static std::string _join(const std::vector<std::string>& texts);
    std::string _rules(const std::string& text, const Language& language);
    Cleaned _clean(CleanupMode mode, Recording& rec, Heard& heard, const std::string& raw,
                   double t0);
    static std::string _fall_back(const PieceCleaner::Finished& done, const Language& language);
    std::optional<std::string> _paste(const std::string& text);
    // After a paste its window was seen to read: Enter, when the settings want it there.
    AfterConfirmed _after_paste();
    void _record(std::string raw, Cleaned clean, const std::string& total, CleanupMode mode);
    void _say_outcome(const std::optional<std::string>& paste_error, const std::string& total,
                      const std::optional<QuickCleanup>& quick);

    Settings& settings_;
    WindowMessages& messages_;
    Clock& clock_;
    Transcribe transcribe_;
    ChunkWorker& chunks_;
    Cleanup& cleanup_;
    Typist* typist_;

    PasteOrder paste_order_;  // pastes in the order of the stops

    std::mutex runs_mutex_;
    std::condition_variable runs_done_;
    int runs_ = 0;  // under runs_mutex_
};

}  // namespace vocarra
