#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/blocking_queue.h"
#include "engine/recogniser.h"
#include "engine/recording.h"

namespace vocarra {

// Transcribes the chunks of the running recordings while they are spoken, in cut order,
// on a thread of its own, and appends their texts to their recording. A cancelled
// recording's chunks are held untranscribed. An end marker tells the recording's finishing
// run that every chunk cut before it has been handled.
//
// A recording whose language is open (the user speaks several) has it decided here, once:
// on its first chunk with ENOUGH_VOICE_SECONDS of voice, the likeliest of the user's
// languages. The chunks before wait untranscribed and are transcribed after the decision,
// in order, in its language. When no chunk had enough, the end marker decides on all of
// the recording's audio (its waiting chunks and the rest after the last cut).
//
// Threads: add() comes from the audio thread, end() from a finishing run; the queue has its
// own lock, and the worker takes each recording's lock for its texts. on_text and
// on_appended run on the worker thread under the recording's lock. stop() and the
// destructor (the owner's thread) stop the worker after the items queued before.
class ChunkWorker {
  public:
    using Transcribe =
        std::function<std::string(std::span<const float> audio, const Language& language)>;
    using Detect = std::function<LanguageOdds(std::span<const float> audio,
                                              const std::vector<Language>& among)>;
    // A chunk's non-empty text, before it is appended to `rec.texts`; under rec.mutex.
    using OnText = std::function<void(Recording& rec, const std::string& text)>;
    // The same recording once that text is appended to `rec.texts`; under rec.mutex.
    using OnAppended = std::function<void(Recording& rec)>;

    ChunkWorker(Transcribe transcribe, Detect detect, OnText on_text, OnAppended on_appended = {});
    ~ChunkWorker();
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;

    void add(std::shared_ptr<Recording> rec, std::vector<float> samples);
    // Sets `rec.ended` (and wakes `rec.ended_cv`) once the chunks before it are handled
    // and the language is decided; `rest` is the audio after the last cut, which the
    // decision hears when no chunk had enough voice.
    void end(std::shared_ptr<Recording> rec, std::vector<float> rest = {});
    // Stops the worker after the items queued before; nothing may be queued after. Once.
    void stop();

  private:
    // A chunk of a recording, its end marker, or the worker's stop request.
    struct Item {
        enum class Kind { Chunk, End, Quit };
        Kind kind = Kind::Chunk;
        std::shared_ptr<Recording> rec;
        std::vector<float> samples;
    };

    void _run();
    void _handle_chunk(Item& item);
    void _handle_end(Item& item);
    // The likeliest of `among` in `audio` with at least `min_voice` seconds of voice.
    std::optional<Language> _detect(std::span<const float> audio,
                                    const std::vector<Language>& among, double min_voice);
    void _transcribe_chunk(Recording& rec, std::span<const float> samples);

    Transcribe transcribe_;
    Detect detect_;
    OnText on_text_;
    OnAppended on_appended_;
    BlockingQueue<Item> queue_;
    std::thread thread_;
};

}  // namespace vocarra
