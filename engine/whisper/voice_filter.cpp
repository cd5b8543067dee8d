#include "engine/whisper/voice_filter.h"

#include <whisper.h>

#include <climits>
#include <exception>
#include <new>
#include <stdexcept>

#include "core/log.h"
#include "engine/whisper/model_file_reader.h"
#include "engine/whisper/vad_file.h"

namespace vocarra {

void VoiceFilter::Free::operator()(whisper_vad_context* v) const {
    whisper_vad_free(v);
}

std::unique_ptr<VoiceFilter> VoiceFilter::open(const std::filesystem::path& file) {
    auto params = whisper_vad_default_context_params();
    params.n_threads = 1;
    params.use_gpu = false;
    if (const auto problem = vad_file_problem(file)) {
        log("Voice filter", file.filename().string(), "is damaged:", *problem);
        return nullptr;
    }
    whisper_vad_context* ctx = nullptr;
    try {
        ModelFileReader reader(file);
        if (reader.is_open()) {
            ctx = whisper_vad_init_with_params(reader.loader(), params);
        }
    } catch (const std::bad_alloc&) {
        throw;  // the machine, not the file
    } catch (const std::exception& e) {
        log("whisper: the voice-activity model", file.filename().string(),
            "does not load:", e.what());
        return nullptr;
    }
    if (!ctx) {
        return nullptr;
    }
    return std::unique_ptr<VoiceFilter>(new VoiceFilter(ctx));
}

std::vector<SampleRange> VoiceFilter::speech(std::span<const float> audio) {
    if (audio.empty()) {
        return {};
    }
    if (audio.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::runtime_error("voice-activity detection: the audio is too long");
    }
    std::vector<VoiceSpan> spans;
    {
        std::lock_guard lock(mutex_);
        std::unique_ptr<whisper_vad_segments, decltype(&whisper_vad_free_segments)> segs(
            whisper_vad_segments_from_samples(ctx_.get(), whisper_vad_default_params(),
                                              audio.data(), static_cast<int>(audio.size())),
            &whisper_vad_free_segments);
        if (!segs) {
            throw std::runtime_error("voice-activity detection failed");
        }
        const int n = whisper_vad_segments_n_segments(segs.get());
        for (int i = 0; i < n; ++i) {
            spans.push_back({whisper_vad_segments_get_segment_t0(segs.get(), i),
                             whisper_vad_segments_get_segment_t1(segs.get(), i)});
        }
    }
    return speech_ranges(spans, audio.size());
}

}  // namespace vocarra
