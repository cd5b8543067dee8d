#pragma once

#include <stdexcept>
#include <string_view>

namespace vocarra {

// A load failed for want of memory; the model file is not to blame.
class OutOfMemoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The engines (ggml, whisper.cpp, llama.cpp) report a failed allocation only in their
// log and then return nothing, or go on and fault. Their log hooks pass every error line
// here; a line saying an allocation failed is a memory shortage.
void note_engine_error(std::string_view line);

// Counts the memory shortages reported on this thread while it lives.
class MemoryShortageWatch {
  public:
    MemoryShortageWatch();
    ~MemoryShortageWatch();
    MemoryShortageWatch(const MemoryShortageWatch&) = delete;
    MemoryShortageWatch& operator=(const MemoryShortageWatch&) = delete;
    bool seen() const { return seen_; }

  private:
    friend void note_engine_error(std::string_view line);
    MemoryShortageWatch* outer_;
    bool seen_ = false;
};

// Called (from any thread) at every memory shortage, before the engine goes on; for a
// process that only checks a model file and can end at once. Null: none.
void on_memory_shortage(void (*handler)());

}  // namespace vocarra
