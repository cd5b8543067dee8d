#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/chunker.h"
#include "engine/engine.h"

namespace vocarra {

// One recording from its start to the end of its finishing run. Its blocks belong to the
// audio thread while `capturing` is set; its chunk texts are appended by the chunk worker
// and taken by its own finishing run once the worker has reached its end marker, so a
// later recording never sees or steals them.
struct Engine::Recording {
    std::atomic<bool> capturing{false};
    Chunker chunker;

    std::mutex mutex;
    std::condition_variable ended_cv;
    std::vector<std::string> texts;  // non-empty chunk texts in cut order
    bool ended = false;              // the worker has handled the end marker
};

}  // namespace vocarra
