// Chunked capture while recording, the chunk worker and the finishing run.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ascii.h"
#include "core/constants.h"
#include "core/history.h"
#include "core/log.h"
#include "core/platform/system.h"
#include "core/utf8.h"
#include "engine/chunker.h"
#include "engine/engine.h"
#include "engine/recording.h"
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

std::string one_decimal(double seconds) {
    // Correctly rounded and independent of the process locale.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

void Engine::_audio_cb(const std::shared_ptr<Recording>& rec, const float* samples,
                       std::size_t count) {
    if (!recording_.load(std::memory_order_acquire) ||
        !rec->capturing.load(std::memory_order_acquire)) {
        return;
    }
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    level_.store(std::min(peak, 1.0f), std::memory_order_relaxed);
    level_samples_.fetch_add(count, std::memory_order_relaxed);
    if (peak > 0.0f) {
        any_sound_.store(true, std::memory_order_relaxed);
    }
    std::optional<std::vector<float>> chunk = rec->chunker.add({samples, count});
    if (chunk) {
        ChunkItem item;
        item.kind = ChunkItem::Kind::Chunk;
        item.rec = rec;
        item.samples = std::move(*chunk);
        pending_chunks_.put(std::move(item));
    }
}

void Engine::_chunk_worker() {
    for (;;) {
        ChunkItem item = pending_chunks_.take();
        switch (item.kind) {
            case ChunkItem::Kind::Quit:
                return;
            case ChunkItem::Kind::End: {
                std::lock_guard guard(item.rec->mutex);
                item.rec->ended = true;
                item.rec->ended_cv.notify_all();
                break;
            }
            case ChunkItem::Kind::Chunk: {
                {
                    std::lock_guard guard(item.rec->mutex);
                    if (item.rec->cancelled) {
                        // Kept untranscribed, in case the recording is used after all.
                        item.rec->held.push_back(std::move(item.samples));
                        break;
                    }
                }
                try {
                    std::string text = _transcribe(item.samples);
                    if (!text.empty()) {
                        std::lock_guard guard(item.rec->mutex);
                        _clean_piece_later(*item.rec, text);
                        item.rec->texts.push_back(std::move(text));
                    }
                } catch (const std::exception& e) {
                    log("Chunk transcribe error:", e.what());
                } catch (...) {
                    log("Chunk transcribe error:", "unknown error");
                }
                break;
            }
        }
    }
}

std::string Engine::_text_passes(const std::string& text) {
    return fix_spoken_addresses(apply_replacements(text, settings_.replacements()));
}

void Engine::_clean_piece_later(Recording& rec, const std::string& text) {
    if (rec.cancelled) {
        return;
    }
    if (!rec.pieces) {
        if (!rec.texts.empty() || settings_.cleanup_mode() != CleanupMode::Best ||
            !cleaner_->ready()) {
            return;
        }
        rec.pieces = _make_piece_cleaner();
        std::vector<std::string> heard;
        for (const Replacement& r : settings_.replacements()) {
            heard.push_back(r.heard);
        }
        rec.rules = std::make_unique<PieceRules>(
            std::move(heard), [this](const std::string& t) { return _text_passes(t); });
    }
    const PieceRules::Step step = rec.rules->add(text);
    rec.pieces->take_back(step.keep);
    for (const std::string& piece : step.pieces) {
        rec.pieces->add(piece);
    }
}

std::unique_ptr<PieceCleaner> Engine::_make_piece_cleaner() {
    const std::vector<std::string> vocab = settings_.vocab();
    return std::make_unique<PieceCleaner>(
        [this, vocab](const std::string& piece, const std::vector<CleanedPiece>& before,
                      std::stop_token stop) {
            _wait_for_speech_idle();
            return cleaner_->clean_piece(piece, before, vocab, std::move(stop));
        },
        [this, vocab](const std::vector<CleanedPiece>& before) {
            _wait_for_speech_idle();
            cleaner_->prepare_piece(before, vocab);
        },
        [this] { return clock_->now(); });
}

std::string Engine::_finish_pieces(PieceCleaner& pieces, std::optional<std::string> last, double t0,
                                   std::optional<QuickCleanup>& quick) {
    const double known_rate = piece_rate_.load();
    double seconds_left = -1;
    PieceCleaner::Finished done =
        pieces.finish(std::move(last), [&](const PieceCleaner::Progress& progress) {
            const double since = clock_->now() - t0;
            // The machine's load is read only once the model's time is up.
            if (since < BUSY_CLEANUP_WAIT_SECONDS - TIME_SLACK) {
                return false;
            }
            seconds_left = cleanup_seconds_left(progress, known_rate);
            return give_up_on_model(since, parts_.machine_busy(), progress, known_rate);
        });
    if (done.rate > 0) {
        piece_rate_.store(done.rate);
    }
    log("Pieces cleaned by the model: " + std::to_string(done.cleaned.size()) + " of " +
        std::to_string(done.cleaned.size() + done.left.size()));
    if (!done.left.empty()) {
        quick = done.cleaned.empty() ? QuickCleanup::All : QuickCleanup::LastPart;
        log("Cleanup too slow on a busy machine: quick cleanup for " +
            std::to_string(done.left.size()) + " of " +
            std::to_string(done.cleaned.size() + done.left.size()) + " pieces (" +
            (seconds_left < 0 ? std::string("no pace of the model known")
                              : "about " + one_decimal(seconds_left) + "s of the model left") +
            ")");
    }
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
    for (const std::string& piece : done.left) {
        append(fast_cleanup(piece));
    }
    return clean;
}

void Engine::_finish(std::vector<float> rest, const std::shared_ptr<Recording>& rec,
                     PasteOrder::Ticket turn) {
    try {
        const double t0 = clock_->now();
        status(EngineState::Working, "Transcribing...");

        ChunkItem marker;
        marker.kind = ChunkItem::Kind::End;
        marker.rec = rec;
        pending_chunks_.put(std::move(marker));

        std::vector<std::string> texts;
        std::vector<std::vector<float>> held;
        PieceCleaner* pieces = nullptr;
        PieceRules* rules = nullptr;
        {
            std::unique_lock guard(rec->mutex);
            rec->ended_cv.wait(guard, [&] { return rec->ended; });
            texts = rec->texts;
            held = std::move(rec->held);
            pieces = rec->pieces.get();
            rules = rec->rules.get();
        }
        // A cancelled recording used after all: the chunks the worker kept, in order.
        for (const std::vector<float>& chunk : held) {
            try {
                std::string text = _transcribe(chunk);
                if (!text.empty()) {
                    texts.push_back(std::move(text));
                }
            } catch (const std::exception& e) {
                log("Chunk transcribe error:", e.what());
            }
        }
        if (pieces) {
            log("Pieces still being cleaned:", std::to_string(pieces->backlog()));
        }
        std::optional<std::string> tail_text;

        if (Chunker::tail_worth_transcribing(rest.size())) {
            try {
                std::string tail = _transcribe(rest);
                if (!tail.empty()) {
                    tail_text = tail;
                    texts.push_back(std::move(tail));
                }
            } catch (const std::exception& e) {
                log("Transcribe error:", e.what());
            }
        }
        rest = {};

        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) {
                joined += ' ';
            }
            joined += texts[i];
        }
        std::string raw(ascii::trim(joined, ascii::is_c_space));
        if (raw.empty()) {
            status(EngineState::Error, "Didn't catch anything - try again");
            log("Nothing heard");
            return;
        }

        const double t1 = clock_->now();
        log("Heard (" + one_decimal(t1 - t0) + "s): " + first_chars(raw, HEARD_LOG_CHARS));
        status(EngineState::Working, "Cleaning up...");

        const CleanupMode mode = settings_.cleanup_mode();
        std::string clean;
        std::optional<QuickCleanup> quick;
        if (mode == CleanupMode::Best && pieces && rules) {
            // The chunks were cleaned while the user spoke: only what the rules held back
            // and the tail are left (and any piece a rewrite over the last cut took back).
            const PieceRules::Step step = rules->finish(tail_text.value_or(""));
            pieces->take_back(step.keep);
            std::optional<std::string> last;
            if (!step.pieces.empty()) {
                last = step.pieces.front();
            }
            clean = _finish_pieces(*pieces, std::move(last), t0, quick);
        } else if (mode == CleanupMode::Best && cleaner_->ready()) {
            // The whole text as the one piece, so a busy machine's limit holds for it too.
            {
                std::lock_guard guard(rec->mutex);
                rec->pieces = _make_piece_cleaner();
                pieces = rec->pieces.get();
            }
            clean = _finish_pieces(*pieces, _text_passes(raw), t0, quick);
        } else if (mode == CleanupMode::Best) {
            clean = cleaner_->clean(_text_passes(raw), settings_.vocab());
        } else {
            clean = fast_cleanup(_text_passes(raw));
        }
        raw = _text_passes(raw);
        clean = _text_passes(clean);
        const double t2 = clock_->now();

        // An earlier dictation still finishing is pasted (and recorded) first.
        turn.wait_turn();
        status(EngineState::Working, "Typing...");
        const std::optional<std::string> paste_error = _paste(clean);

        const std::string total = one_decimal(t2 - t0);
        if (paste_error) {
            log("Paste failed:", *paste_error);
            status(EngineState::Error,
                   "Couldn't paste - the text is in History (" + *paste_error + ")");
        } else if (quick) {
            status(EngineState::Done, "Done in " + total + "s - " + quick_cleanup_note(*quick));
        } else {
            status(EngineState::Done, "Done in " + total + "s - tap " +
                                          ascii::upper(settings_.hotkey()) + " to talk again");
        }
        log("Cleaned in " + one_decimal(t2 - t1) + "s, total " + total + "s");

        // Recorded whether or not the paste went through: Copy in History gets it back.
        HistoryEntry record;
        record.time = iso_local_time(clock_->wall());
        record.raw = std::move(raw);
        record.clean = std::move(clean);
        double seconds = 0.0;
        std::from_chars(total.data(), total.data() + total.size(), seconds);
        record.seconds = seconds;
        record.mode = cleanup_mode_text(mode);
        record.quick_cleanup = quick;
        ui_.put(HistoryMessage{std::move(record)});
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

std::optional<std::string> Engine::_paste(const std::string& text) {
    try {
        if (!parts_.typist) {
            return "No paste facility available";
        }
        parts_.typist->type_into_active_app(text);
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace vocarra
