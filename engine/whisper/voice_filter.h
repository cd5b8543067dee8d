#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/whisper/voice_spans.h"

struct whisper_vad_context;

namespace vocarra {

// whisper.cpp's voice-activity detection with one model file. Thread-safe: one detection
// runs at a time.
class VoiceFilter {
  public:
    // The model in `file`, or nothing when it does not load (logged). Throws std::bad_alloc
    // when memory runs short.
    static std::unique_ptr<VoiceFilter> open(const std::filesystem::path& file);

    // The stretches of speech in 16 kHz `audio`, as speech_ranges gives them. Throws
    // std::runtime_error when the detection fails.
    std::vector<SampleRange> speech(std::span<const float> audio);

  private:
    struct Free {
        void operator()(whisper_vad_context* v) const;
    };
    explicit VoiceFilter(whisper_vad_context* ctx) : ctx_(ctx) {}

    std::unique_ptr<whisper_vad_context, Free> ctx_;
    std::mutex mutex_;
};

}  // namespace vocarra
