#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/language.h"
#include "engine/chunker.h"
#include "engine/piece_cleaner.h"
#include "engine/piece_rules.h"

namespace vocarra {

// One recording from its start to the end of its finishing run, shared by the parts that
// handle it in turn. Its blocks belong to the audio thread while `capturing` is set; its
// chunk texts are appended by the chunk worker and taken by its own finishing run once the
// worker has reached its end marker, so a later recording never sees or steals them. Its
// pieces are cleaned on their own thread and joined by the finishing run. Everything below
// `mutex` is under it.
struct Recording {
    std::atomic<bool> capturing{false};
    Chunker chunker;  // the audio thread's while capturing, then the recorder's (the rest)
    // Chunks cut and not yet handled by the chunk worker, and whether the piece cleaner has
    // a piece in hand: a pause cut waits while either is so (a machine that falls behind
    // gets fewer, longer pieces, each of which costs its turn's overhead).
    std::atomic<int> untranscribed{0};
    std::shared_ptr<std::atomic<bool>> cleaning = std::make_shared<std::atomic<bool>>(false);

    std::mutex mutex;
    std::condition_variable ended_cv;
    std::vector<std::string> texts;  // non-empty chunk texts in cut order
    // Decided once, before the first chunk text, and kept for the whole recording.
    Language language = ENGLISH;
    // The languages the user speaks, as the settings gave them at the start
    // (set_languages, engine/language_choice.h). With several, `language` stays open
    // until the chunk worker decides it on the first chunk with enough speech; the chunks
    // before wait in `undecided`, untranscribed and in cut order.
    std::vector<Language> languages{ENGLISH};
    bool language_open = false;
    std::vector<std::vector<float>> undecided;
    bool ended = false;  // the worker has handled the end marker
    // The user stopped it (a cancel sets `cancelled`): its words are no longer shown.
    bool stopped = false;
    // Cancelled: the worker keeps its chunks here, untranscribed and in cut order, in case
    // the user asks for the recording after all.
    bool cancelled = false;
    std::vector<std::vector<float>> held;
    // In best mode with the cleanup model ready at the first chunk text: the chunk texts
    // after the text rules, cleaned while the recording goes on, and what splits them
    // into pieces.
    std::unique_ptr<PieceCleaner> pieces;
    std::unique_ptr<PieceRules> rules;
    Language pieces_language = ENGLISH;  // what `pieces` and `rules` were made for
};

}  // namespace vocarra
