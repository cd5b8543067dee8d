// The chunk worker: transcribing while the user speaks.
#include "engine/chunk_worker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/constants.h"
#include "core/log.h"
#include "engine/language_choice.h"

namespace vocarra {

namespace {

// The most audio the end marker's decision hears: whisper looks at one 30 s window.
constexpr std::size_t DECISION_SAMPLES = 30 * SAMPLE_RATE;

void append_up_to(std::vector<float>& out, std::span<const float> audio, std::size_t limit) {
    // Taking the smaller of the two first keeps the unsigned subtraction from wrapping when `out`
    // is already full. With a limit of 100 and 80 held, a piece of 50 adds its first 20.
    const std::size_t room = limit - std::min(limit, out.size());
    out.insert(out.end(), audio.begin(), audio.begin() + std::min(room, audio.size()));
}

}  // namespace

ChunkWorker::ChunkWorker(Transcribe transcribe, Detect detect, OnText on_text,
                         OnAppended on_appended)
    : transcribe_(std::move(transcribe)),
      detect_(std::move(detect)),
      on_text_(std::move(on_text)),
      on_appended_(std::move(on_appended)) {
    // Started in the body, once every member is built: _run() uses the queue and the callbacks at
    // once.
    thread_ = std::thread([this] { _run(); });
}

ChunkWorker::~ChunkWorker() {
    // After stop() the thread is no longer joinable. A second join would throw, so an owner that
    // has stopped the worker can still destroy it.
    if (thread_.joinable()) {
        stop();
    }
}

void ChunkWorker::stop() {
    Item quit;
    quit.kind = Item::Kind::Quit;
    // Quit waits its turn in the queue, so the join below lasts until the items before it,
    // transcriptions included, are done.
    queue_.put(std::move(quit));
    thread_.join();
}

void ChunkWorker::add(std::shared_ptr<Recording> rec, std::vector<float> samples) {
    Item item;
    item.kind = Item::Kind::Chunk;
    item.rec = std::move(rec);
    item.samples = std::move(samples);
    queue_.put(std::move(item));
}

void ChunkWorker::end(std::shared_ptr<Recording> rec, std::vector<float> rest) {
    Item marker;
    marker.kind = Item::Kind::End;
    marker.rec = std::move(rec);
    marker.samples = std::move(rest);
    queue_.put(std::move(marker));
}

void ChunkWorker::_run() {
    for (;;) {
        Item item = queue_.take();
        switch (item.kind) {
            case Item::Kind::Quit:
                return;
            case Item::Kind::End:
                _handle_end(item);
                break;
            case Item::Kind::Chunk:
                _handle_chunk(item);
                break;
        }
    }
}

// With `min_voice` above 0 this may answer "not yet". At 0 or below it must decide, and falls back
// on the first of `among`, which therefore may not be empty.
std::optional<Language> ChunkWorker::_detect(std::span<const float> audio,
                                             const std::vector<Language>& among, double min_voice) {
    try {
        const LanguageOdds odds = detect_(audio, among);
        std::optional<Language> best = likeliest_language(odds, among, min_voice);
        if (!best && min_voice <= 0.0) {
            best = among.front();  // no voice at all: nothing is transcribed in it anyway
        }
        if (best) {
            std::string heard;
            for (std::size_t i = 0; i < among.size() && i < odds.probabilities.size(); ++i) {
                // Four characters of each number are enough for the log: 0.934512 becomes "0.93"
                // and 12.345678 becomes "12.3".
                heard += (heard.empty() ? "" : ", ") + among[i].code + " " +
                         std::to_string(odds.probabilities[i]).substr(0, 4);
            }
            log("Language detected:", best->code + " (" + heard + "; " +
                                          std::to_string(odds.voice_seconds).substr(0, 4) +
                                          "s of voice)");
        }
        return best;
    } catch (const std::exception& e) {
        log("Language detection error:", e.what());
    } catch (...) {
        log("Language detection error:", "unknown error");
    }
    // Failed: a later chunk, or the end marker, decides; at the end the first choice.
    if (min_voice <= 0.0) {
        return among.front();
    }
    return std::nullopt;
}

// A chunk ends up in one of three places: held when the recording is cancelled, undecided while
// its language is open, or transcribed. The lock is let go for detection and transcription, the
// slow parts.
void ChunkWorker::_handle_chunk(Item& item) {
    Recording& rec = *item.rec;
    std::vector<Language> open_among;
    // Handled, whatever happens below; after on_text_, so its piece is in the cleaner's
    // hands first.
    struct Handled {
        Recording& rec;
        // A destructor, so the count also drops on the early returns, for chunks that were only
        // put aside.
        ~Handled() { rec.untranscribed.fetch_sub(1, std::memory_order_acq_rel); }
    } handled{rec};
    {
        std::lock_guard guard(rec.mutex);
        if (rec.cancelled) {
            // Kept untranscribed, in case the recording is used after all: those waiting
            // for the language first, in their order.
            for (std::vector<float>& waiting : rec.undecided) {
                rec.held.push_back(std::move(waiting));
            }
            rec.undecided.clear();
            rec.held.push_back(std::move(item.samples));
            return;
        }
        if (rec.language_open) {
            // Copied so that detection can run without the lock. An empty list below means that
            // the language is already settled.
            open_among = rec.languages;
        }
    }
    std::vector<std::vector<float>> chunks;
    if (!open_among.empty()) {
        // Judges this chunk alone, not those waiting. If the first has too little voice and the
        // second enough, the second decides, and then both are transcribed, the first one first.
        const std::optional<Language> decided =
            _detect(item.samples, open_among, ENOUGH_VOICE_SECONDS);
        std::lock_guard guard(rec.mutex);
        if (!decided) {
            rec.undecided.push_back(std::move(item.samples));
            return;
        }
        // Set before any transcription, because _transcribe_chunk() reads the language from the
        // recording.
        rec.language = *decided;
        rec.language_open = false;
        chunks = std::exchange(rec.undecided, {});
    }
    chunks.push_back(std::move(item.samples));
    for (const std::vector<float>& chunk : chunks) {
        _transcribe_chunk(rec, chunk);
    }
}

// Settles a language still open, deals with the chunks that waited for it, and only then reports
// the recording as ended.
void ChunkWorker::_handle_end(Item& item) {
    Recording& rec = *item.rec;
    std::vector<Language> open_among;
    std::vector<float> heard;
    {
        std::lock_guard guard(rec.mutex);
        if (rec.language_open) {
            open_among = rec.languages;
            // Gathered in spoken order and cut at the limit: 12 s undecided, 10 s held and a rest
            // of 15 s give all of the first two and 8 s of the rest.
            for (const std::vector<float>& chunk : rec.undecided) {
                append_up_to(heard, chunk, DECISION_SAMPLES);
            }
            for (const std::vector<float>& chunk : rec.held) {
                append_up_to(heard, chunk, DECISION_SAMPLES);
            }
        }
    }
    std::vector<std::vector<float>> chunks;
    if (!open_among.empty()) {
        append_up_to(heard, item.samples, DECISION_SAMPLES);
        // No voice is demanded here, as no later chunk could decide.
        const std::optional<Language> decided = _detect(heard, open_among, 0.0);
        std::lock_guard guard(rec.mutex);
        rec.language = decided.value_or(open_among.front());
        rec.language_open = false;
        chunks = std::exchange(rec.undecided, {});
        if (rec.cancelled) {
            // The finishing run transcribes the held chunks: these go before them.
            rec.held.insert(rec.held.begin(), std::make_move_iterator(chunks.begin()),
                            std::make_move_iterator(chunks.end()));
            chunks.clear();
        }
    }
    for (const std::vector<float>& chunk : chunks) {
        _transcribe_chunk(rec, chunk);
    }
    // Last of all, so that a finishing run woken by it finds the language settled and the texts
    // and held chunks complete.
    std::lock_guard guard(rec.mutex);
    rec.ended = true;
    rec.ended_cv.notify_all();
}

void ChunkWorker::_transcribe_chunk(Recording& rec, std::span<const float> samples) {
    Language language;
    {
        std::lock_guard guard(rec.mutex);
        language = rec.language;
    }
    try {
        // Runs without the lock, so the recording stays open to other threads meanwhile.
        std::string text = transcribe_(samples, language);
        if (!text.empty()) {
            std::lock_guard guard(rec.mutex);
            // Called while rec.texts does not yet hold this text, so the callback can tell the
            // first one by the list being empty. The text is moved away right after.
            on_text_(rec, text);
            rec.texts.push_back(std::move(text));
            // The callback is optional, and calling an empty std::function would throw.
            if (on_appended_) {
                on_appended_(rec);
            }
        }
    } catch (const std::exception& e) {
        // Only this chunk's words are lost. The worker goes on to the next item, so the end marker
        // is still handled.
        log("Chunk transcribe error:", e.what());
    } catch (...) {
        log("Chunk transcribe error:", "unknown error");
    }
}

}  // namespace vocarra
