// Chunked capture while recording, the chunk worker and the finishing run.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/constants.h"
#include "core/log.h"
#include "core/platform/system.h"
#include "engine/engine.h"
#include "engine/engine_text.h"
#include "engine/recording.h"
#include "text/text.h"

namespace vocarra {

namespace {

using engine_text::trim;
using engine_text::upper;

constexpr std::size_t CHUNK_SAMPLES = std::size_t{CHUNK_SECONDS} * SAMPLE_RATE;
constexpr std::size_t MIN_CUT = 2 * SAMPLE_RATE;
constexpr std::size_t MIN_TAIL = static_cast<std::size_t>(SAMPLE_RATE * MIN_SECONDS);
constexpr std::size_t HEARD_LOG_CHARS = 100;

// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < s.size() && count < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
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

std::size_t find_quiet_cut(std::span<const float> audio, double search_seconds, double win) {
    const std::size_t n = audio.size();
    const auto back = static_cast<std::size_t>(search_seconds * SAMPLE_RATE);
    const std::size_t start = n > back ? n - back : 0;
    const auto w = static_cast<std::size_t>(win * SAMPLE_RATE);
    const std::size_t hop = w / 2;

    std::size_t best = n;
    double best_energy = std::numeric_limits<double>::infinity();
    if (w == 0 || n <= w) {
        return best;
    }
    for (std::size_t i = start; i < n - w; i += hop) {
        double sum = 0.0;
        for (std::size_t k = i; k < i + w; ++k) {
            const double v = audio[k];
            sum += v * v;
        }
        const double e = sum / static_cast<double>(w);
        if (e < best_energy) {  // false for not-a-number
            best_energy = e;
            best = i + hop;
        }
        if (hop == 0) {
            break;
        }
    }
    return best;
}

void Engine::_audio_cb(const std::shared_ptr<Recording>& rec, const float* samples,
                       std::size_t count) {
    if (!recording_.load(std::memory_order_acquire) ||
        !rec->capturing.load(std::memory_order_acquire)) {
        return;
    }
    rec->frames.emplace_back(samples, samples + count);
    rec->total += count;
    if (rec->total < CHUNK_SAMPLES) {
        return;
    }

    std::vector<float> flat;
    if (rec->frames.size() == 1) {
        flat = std::move(rec->frames.front());
    } else {
        flat.reserve(rec->total);
        for (const auto& block : rec->frames) {
            flat.insert(flat.end(), block.begin(), block.end());
        }
    }
    rec->frames.clear();
    const std::size_t cut = find_quiet_cut(flat);
    if (cut > MIN_CUT) {
        rec->frames.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(cut), flat.end());
        rec->total = rec->frames.front().size();
        flat.resize(cut);
        ChunkItem item;
        item.kind = ChunkItem::Kind::Chunk;
        item.rec = rec;
        item.samples = std::move(flat);
        pending_chunks_.put(std::move(item));
    } else {
        rec->frames.push_back(std::move(flat));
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
                try {
                    std::string text = _transcribe(item.samples);
                    if (!text.empty()) {
                        std::lock_guard guard(item.rec->mutex);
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

void Engine::_finish(std::vector<float> rest, const std::shared_ptr<Recording>& rec) {
    try {
        const double t0 = clock_->now();
        status(EngineState::Working, "Transcribing...");

        ChunkItem marker;
        marker.kind = ChunkItem::Kind::End;
        marker.rec = rec;
        pending_chunks_.put(std::move(marker));

        std::vector<std::string> texts;
        {
            std::unique_lock guard(rec->mutex);
            rec->ended_cv.wait(guard, [&] { return rec->ended; });
            texts = rec->texts;
        }

        if (rest.size() >= MIN_TAIL) {
            try {
                std::string tail = _transcribe(rest);
                if (!tail.empty()) {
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
        std::string raw = trim(joined);
        if (raw.empty()) {
            status(EngineState::Error, "Didn't catch anything - try again");
            log("Nothing heard");
            return;
        }

        const double t1 = clock_->now();
        log("Heard (" + one_decimal(t1 - t0) + "s): " + first_chars(raw, HEARD_LOG_CHARS));
        status(EngineState::Working, "Cleaning up...");

        raw = fix_spoken_addresses(apply_replacements(raw, settings_.replacements()));
        const CleanupMode mode = settings_.cleanup_mode();
        std::string clean;
        if (mode == CleanupMode::Best) {
            clean = cleaner_->clean(raw, settings_.vocab());
        } else {
            clean = fast_cleanup(raw);
        }
        clean = fix_spoken_addresses(apply_replacements(clean, settings_.replacements()));
        const double t2 = clock_->now();

        status(EngineState::Working, "Typing...");
        const std::optional<std::string> paste_error = _paste(clean);

        const std::string total = one_decimal(t2 - t0);
        if (paste_error) {
            log("Paste failed:", *paste_error);
            status(EngineState::Error,
                   "Couldn't paste - the text is in History (" + *paste_error + ")");
        } else {
            status(EngineState::Done,
                   "Done in " + total + "s - tap " + upper(settings_.hotkey()) + " to talk again");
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
        ui_.put(HistoryMessage{std::move(record)});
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
