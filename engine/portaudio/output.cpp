// Beeps: short buffers played on the default output device.
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/portaudio/portaudio_audio.h"
#include "engine/portaudio/portaudio_system.h"

namespace vocarra {

namespace {

struct Sound {
    std::vector<float> samples;
    std::size_t pos = 0;  // touched only by the stream's callback
    PaStream* stream = nullptr;
};

int play_block(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* user) {
    auto* sound = static_cast<Sound*>(user);
    auto* out = static_cast<float*>(output);
    const std::size_t left = sound->samples.size() - sound->pos;
    const std::size_t n = std::min<std::size_t>(left, frames);
    std::memcpy(out, sound->samples.data() + sound->pos, n * sizeof(float));
    std::fill(out + n, out + frames, 0.0f);
    sound->pos += n;
    return sound->pos >= sound->samples.size() ? paComplete : paContinue;
}

}  // namespace

struct PortAudioOutput::Impl {
    std::mutex mutex;
    std::list<Sound> sounds;  // stable addresses: the callbacks hold pointers

    // Closes the streams whose sound has ended.
    void reap() {
        for (auto it = sounds.begin(); it != sounds.end();) {
            if (Pa_IsStreamActive(it->stream) == 0) {
                Pa_CloseStream(it->stream);
                portaudio::stream_closed();
                it = sounds.erase(it);
            } else {
                ++it;
            }
        }
    }
};

PortAudioOutput::PortAudioOutput() : impl_(std::make_unique<Impl>()) {}

PortAudioOutput::~PortAudioOutput() {
    std::lock_guard guard(impl_->mutex);
    std::lock_guard api(portaudio::api_lock());
    for (auto& sound : impl_->sounds) {
        Pa_AbortStream(sound.stream);
        Pa_CloseStream(sound.stream);
        portaudio::stream_closed();
    }
}

void PortAudioOutput::play(std::vector<float> samples, int sample_rate) {
    if (samples.empty()) {
        return;
    }
    std::lock_guard guard(impl_->mutex);
    std::lock_guard api(portaudio::api_lock());
    portaudio::ensure_initialised();
    impl_->reap();

    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) {
        throw std::runtime_error("No default output device");
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info) {
        throw std::runtime_error(Pa_GetErrorText(paInvalidDevice));
    }
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info->defaultLowOutputLatency;

    Sound& sound = impl_->sounds.emplace_back();
    sound.samples = std::move(samples);
    PaError err = Pa_OpenStream(&sound.stream, nullptr, &params, sample_rate,
                                paFramesPerBufferUnspecified, paClipOff, &play_block, &sound);
    if (err != paNoError) {
        impl_->sounds.pop_back();
        throw std::runtime_error(portaudio::error_text(err));
    }
    portaudio::stream_opened();
    err = Pa_StartStream(sound.stream);
    if (err != paNoError) {
        Pa_CloseStream(sound.stream);
        portaudio::stream_closed();
        impl_->sounds.pop_back();
        throw std::runtime_error(portaudio::error_text(err));
    }
}

std::size_t PortAudioOutput::playing() {
    std::lock_guard guard(impl_->mutex);
    std::lock_guard api(portaudio::api_lock());
    impl_->reap();
    return impl_->sounds.size();
}

}  // namespace vocarra
