// The microphone stream through PortAudio.
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/portaudio/portaudio_audio.h"
#include "engine/portaudio/portaudio_system.h"

namespace vocarra {

namespace {

// Frames per callback: 32 ms at 16 kHz.
constexpr unsigned long BLOCK_FRAMES = 512;

class PortAudioInputStream final : public InputStream {
  public:
    explicit PortAudioInputStream(AudioBlockCallback callback) : callback_(std::move(callback)) {}

    ~PortAudioInputStream() override {
        if (stream_ && !closed_) {
            std::lock_guard guard(portaudio::api_lock());
            Pa_CloseStream(stream_);  // also stops it
            portaudio::stream_closed();
        }
    }

    void open(PaDeviceIndex device, int sample_rate) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (!info) {
            throw std::runtime_error(Pa_GetErrorText(paInvalidDevice));
        }
        PaStreamParameters params{};
        params.device = device;
        params.channelCount = 1;
        params.sampleFormat = paFloat32;
        params.suggestedLatency = info->defaultLowInputLatency;
        params.hostApiSpecificStreamInfo = nullptr;
        const PaError err = Pa_OpenStream(&stream_, &params, nullptr, sample_rate, BLOCK_FRAMES,
                                          paClipOff, &PortAudioInputStream::on_block, this);
        if (err != paNoError) {
            stream_ = nullptr;
            throw std::runtime_error(portaudio::error_text(err));
        }
        portaudio::stream_opened();
    }

    void start() override {
        std::lock_guard guard(portaudio::api_lock());
        check(Pa_StartStream(stream_));
    }
    void stop() override {
        std::lock_guard guard(portaudio::api_lock());
        check(Pa_StopStream(stream_));
    }
    void close() override {
        std::lock_guard guard(portaudio::api_lock());
        if (closed_) {
            return;
        }
        const PaError err = Pa_CloseStream(stream_);
        closed_ = true;  // PortAudio has let go of the stream either way
        portaudio::stream_closed();
        check(err);
    }

  private:
    static int on_block(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        if (input) {
            static_cast<PortAudioInputStream*>(self)->callback_(static_cast<const float*>(input),
                                                                frames);
        }
        return paContinue;
    }

    static void check(PaError err) {
        if (err != paNoError) {
            throw std::runtime_error(portaudio::error_text(err));
        }
    }

    AudioBlockCallback callback_;
    PaStream* stream_ = nullptr;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<InputStream> PortAudioInput::open(std::optional<int> device, int sample_rate,
                                                  AudioBlockCallback callback) {
    std::lock_guard guard(portaudio::api_lock());
    portaudio::refresh_if_no_input();
    PaDeviceIndex index = paNoDevice;
    if (device) {
        if (*device < 0 || *device >= Pa_GetDeviceCount()) {
            throw std::runtime_error(Pa_GetErrorText(paInvalidDevice));
        }
        index = *device;
    } else {
        index = Pa_GetDefaultInputDevice();
        if (index == paNoDevice) {
            throw std::runtime_error("No default input device");
        }
    }
    auto stream = std::make_unique<PortAudioInputStream>(std::move(callback));
    stream->open(index, sample_rate);
    return stream;
}

}  // namespace vocarra
