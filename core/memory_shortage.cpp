#include "core/memory_shortage.h"

#include <atomic>

namespace vocarra {

namespace {

thread_local MemoryShortageWatch* current_watch = nullptr;
std::atomic<void (*)()> shortage_handler{nullptr};

// What the engines write when an allocation fails ("ggml_aligned_malloc: insufficient
// memory", "failed to allocate the compute buffer", "unable to allocate CPU buffer").
// Not "not enough space in the context's memory pool": that is a damaged file asking for
// more tensors than it declared.
bool says_allocation_failed(std::string_view line) {
    for (const std::string_view s :
         {"insufficient memory", "failed to allocate", "unable to allocate", "out of memory"}) {
        if (line.find(s) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

void note_engine_error(std::string_view line) {
    if (!says_allocation_failed(line)) {
        return;
    }
    if (auto* handler = shortage_handler.load()) {
        handler();
    }
    for (auto* w = current_watch; w != nullptr; w = w->outer_) {
        w->seen_ = true;
    }
}

MemoryShortageWatch::MemoryShortageWatch() : outer_(current_watch) {
    current_watch = this;
}

MemoryShortageWatch::~MemoryShortageWatch() {
    current_watch = outer_;
}

void on_memory_shortage(void (*handler)()) {
    shortage_handler.store(handler);
}

}  // namespace vocarra
