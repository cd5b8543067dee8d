// The finishing run of a dictation, step by step.
#include "engine/finisher.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <exception>
#include <thread>
#include <utility>

#include "core/ascii.h"
#include "core/history.h"
#include "core/log.h"
#include "core/platform/system.h"
#include "core/utf8.h"
#include "engine/after_paste.h"
#include "engine/text_rules.h"
#include "text/text.h"

namespace vocarra {

namespace {

constexpr std::size_t HEARD_LOG_CHARS = 100;

// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < s.size() && count < n) {
        const std::size_t len = utf8::length_from_lead(static_cast<unsigned char>(s[i]));
        i = std::min(s.size(), i + len);
        ++count;
    }
    return s.substr(0, i);
}

std::string iso_local_time(std::time_t t) {
    const std::tm tm = local_time(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

Finisher::Finisher(Settings& settings, WindowMessages& messages, Clock& clock,
                   Transcribe transcribe, ChunkWorker& chunks, Cleanup& cleanup, Typist* typist)
    : settings_(settings),
      messages_(messages),
      clock_(clock),
      transcribe_(std::move(transcribe)),
      chunks_(chunks),
      cleanup_(cleanup),
      typist_(typist) {}

void Finisher::start(std::vector<float> rest, std::shared_ptr<Recording> rec) {
    PasteOrder::Ticket turn = paste_order_.take();
    _run_counted([this, rest = std::move(rest), rec, turn = std::move(turn)]() mutable {
        _finish(std::move(rest), rec, std::move(turn));
    });
}

void Finisher::retire(std::unique_ptr<PieceCleaner> pieces) {
    // Its destructor waits for the piece being cleaned: counted like a finishing run, so
    // the engine outlives it, and off the caller's thread, so no tap waits for it.
    try {
        _run_counted([pieces = std::move(pieces)]() mutable { pieces.reset(); });
    } catch (...) {
        // No thread: it stopped here, as the task went.
    }
}

bool Finisher::idle() {
    std::lock_guard guard(runs_mutex_);
    return runs_ == 0;
}

void Finisher::wait_idle() {
    std::unique_lock guard(runs_mutex_);
    runs_done_.wait(guard, [this] { return runs_ == 0; });
}

bool Finisher::wait_idle_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(runs_mutex_);
    return runs_done_.wait_for(guard, timeout, [this] { return runs_ == 0; });
}

template <class Task>
void Finisher::_run_counted(Task task) {
    {
        std::lock_guard guard(runs_mutex_);
        ++runs_;
    }
    const auto done = [this] {
        std::lock_guard guard(runs_mutex_);
        --runs_;
        runs_done_.notify_all();
    };
    try {
        std::thread([task = std::move(task), done]() mutable {
            task();
            done();
        }).detach();
    } catch (...) {
        done();
        throw;
    }
}

void Finisher::_finish(std::vector<float> rest, const std::shared_ptr<Recording>& rec,
                       PasteOrder::Ticket turn) {
    try {
        const double t0 = clock_.now();
        messages_.state(EngineState::Working, "Transcribing...");
        Heard heard = _gather(std::move(rest), rec);
        log("Dictation language:", heard.language.code);
        std::string raw = _join(heard.texts);
        if (raw.empty()) {
            messages_.state(EngineState::Error, "Didn't catch anything - try again");
            log("Nothing heard");
            return;
        }

        const double t1 = clock_.now();
        log("Heard (" + one_decimal(t1 - t0) + "s): " + first_chars(raw, HEARD_LOG_CHARS));
        messages_.state(EngineState::Working, "Cleaning up...");
        const CleanupMode mode = settings_.cleanup_mode();
        Cleaned clean = _clean(mode, *rec, heard, raw, t0);
        raw = _rules(raw, heard.language);
        clean.text = _rules(clean.text, heard.language);
        const double t2 = clock_.now();

        // An earlier dictation still finishing is pasted (and recorded) first.
        turn.wait_turn();
        messages_.state(EngineState::Working, "Typing...");
        const std::optional<PasteFailure> failed = _paste(clean.text);
        const std::string total = one_decimal(t2 - t0);
        _say_outcome(failed, total, clean.quick);
        log("Cleaned in " + one_decimal(t2 - t1) + "s, total " + total + "s");
        _record(std::move(raw), std::move(clean), total, mode, heard.language);

        std::unique_ptr<PieceCleaner> done;
        std::lock_guard guard(rec->mutex);
        done = std::move(rec->pieces);  // its thread ends after the lock is let go
    } catch (const std::exception& e) {
        // Only an allocation can fail here; the engine and later dictations go on.
        log("Finishing failed:", e.what());
    } catch (...) {
        log("Finishing failed: unknown error");
    }
}

Finisher::Heard Finisher::_gather(std::vector<float> rest, const std::shared_ptr<Recording>& rec) {
    // The worker hears the rest too when no chunk had the voice to decide the language.
    chunks_.end(rec, rest);
    Heard heard;
    std::vector<std::vector<float>> held;
    {
        std::unique_lock guard(rec->mutex);
        rec->ended_cv.wait(guard, [&] { return rec->ended; });
        heard.texts = rec->texts;
        held = std::move(rec->held);
        heard.pieces = rec->pieces.get();
        heard.rules = rec->rules.get();
        heard.language = rec->language;
    }
    // A cancelled recording used after all: the chunks the worker kept, in order.
    for (const std::vector<float>& chunk : held) {
        try {
            std::string text = transcribe_(chunk, heard.language);
            if (!text.empty()) {
                heard.texts.push_back(std::move(text));
            }
        } catch (const std::exception& e) {
            log("Chunk transcribe error:", e.what());
        }
    }
    if (heard.pieces) {
        log("Pieces still being cleaned:", std::to_string(heard.pieces->backlog()));
    }
    // The recorder took the rest before this run started; the chunker is not written since.
    if (rec->chunker.rest_worth_transcribing(rest.size())) {
        try {
            std::string tail = transcribe_(rest, heard.language);
            if (!tail.empty()) {
                heard.tail = tail;
                heard.texts.push_back(std::move(tail));
            }
        } catch (const std::exception& e) {
            log("Transcribe error:", e.what());
        }
    }
    return heard;
}

std::string Finisher::_join(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined += ' ';
        }
        joined += texts[i];
    }
    return std::string(ascii::trim(joined, ascii::is_c_space));
}

std::string Finisher::_rules(const std::string& text, const Language& language) {
    return apply_text_rules(settings_, text, language);
}

Finisher::Cleaned Finisher::_clean(CleanupMode mode, Recording& rec, Heard& heard,
                                   const std::string& raw, double t0) {
    Cleaned out;
    if (mode == CleanupMode::Best && heard.pieces && heard.rules) {
        // The chunks were cleaned while the user spoke: only what the rules held back
        // and the tail are left (and any piece a rewrite over the last cut took back).
        const PieceRules::Step step = heard.rules->finish(heard.tail.value_or(""));
        heard.pieces->take_back(step.keep);
        std::optional<std::string> last;
        if (!step.pieces.empty()) {
            last = step.pieces.front();
        }
        out.text = _fall_back(cleanup_.finish_pieces(*heard.pieces, std::move(last), t0, out.quick),
                              heard.language);
    } else if (mode == CleanupMode::Best && cleanup_.cleaner().ready()) {
        // The whole text as the one piece, so a busy machine's limit holds for it too.
        {
            std::lock_guard guard(rec.mutex);
            rec.pieces = cleanup_.make_pieces(heard.language);
            heard.pieces = rec.pieces.get();
        }
        out.text = _fall_back(
            cleanup_.finish_pieces(*heard.pieces, _rules(raw, heard.language), t0, out.quick),
            heard.language);
    } else if (mode == CleanupMode::Best) {
        out.text = cleanup_.clean_whole(_rules(raw, heard.language), heard.language);
    } else {
        out.text = fast_cleanup(_rules(raw, heard.language), heard.language);
    }
    return out;
}

std::string Finisher::_fall_back(const PieceCleaner::Finished& done, const Language& language) {
    std::string clean;
    const auto append = [&](const std::string& piece) {
        if (!piece.empty()) {
            clean += clean.empty() ? "" : " ";
            clean += piece;
        }
    };
    for (const std::string& piece : done.cleaned) {
        append(piece);
    }
    // What the model did not clean in time gets the quick cleanup.
    for (const std::string& piece : done.left) {
        append(fast_cleanup(piece, language));
    }
    return clean;
}

std::optional<Finisher::PasteFailure> Finisher::_paste(const std::string& text) {
    try {
        if (!typist_) {
            return PasteFailure{"No paste facility available"};
        }
        typist_->type_then(text, _after_paste());
        return std::nullopt;
    } catch (const PasteError& e) {
        return PasteFailure{e.what(), e.text_on_clipboard()};
    } catch (const std::exception& e) {
        return PasteFailure{e.what()};
    } catch (...) {
        return PasteFailure{"unknown error"};
    }
}

AfterConfirmed Finisher::_after_paste() {
    // The settings as they are at this paste; the window is the one the paste went to.
    return [on = settings_.enter_after_paste(), per_window = settings_.enter_after_paste_for()](
               const std::vector<std::string>& window_classes) {
        return keys_after_paste(window_classes, on, per_window);
    };
}

void Finisher::_say_outcome(const std::optional<PasteFailure>& failed, const std::string& total,
                            const std::optional<QuickCleanup>& quick) {
    if (failed) {
        log("Paste failed:",
            failed->why + (failed->on_clipboard ? " - left on the clipboard" : ""));
        messages_.state(EngineState::Error,
                        failed->on_clipboard
                            ? std::string(PASTE_LEFT_ON_CLIPBOARD)
                            : "Couldn't paste - the text is in History (" + failed->why + ")");
    } else if (quick) {
        messages_.state(EngineState::Done,
                        "Done in " + total + "s - " + quick_cleanup_note(*quick));
    } else {
        messages_.state(EngineState::Done, "Done in " + total + "s - tap " +
                                               ascii::upper(settings_.hotkey()) + " to talk again");
    }
}

void Finisher::_record(std::string raw, Cleaned clean, const std::string& total, CleanupMode mode,
                       const Language& language) {
    // Recorded whether or not the paste went through: Copy in History gets it back.
    HistoryEntry record;
    record.time = iso_local_time(clock_.wall());
    record.raw = std::move(raw);
    record.clean = std::move(clean.text);
    record.quick_cleanup = clean.quick;
    double seconds = 0.0;
    std::from_chars(total.data(), total.data() + total.size(), seconds);
    record.seconds = seconds;
    record.mode = mode;
    record.language = language;
    messages_.history(std::move(record));
}

}  // namespace vocarra
