#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/audio.h"

namespace vocarra {

// The microphone through PortAudio: mono 32-bit float input on a device of PortAudio's
// list (by index) or the system's default input device.
class PortAudioInput final : public AudioInput {
  public:
    std::unique_ptr<InputStream> open(std::optional<int> device, int sample_rate,
                                      AudioBlockCallback callback) override;
};

// Short mono buffers played on the default output device without waiting for the end.
// Streams that have finished are closed at the next play and when this object goes.
class PortAudioOutput final : public AudioOutput {
  public:
    PortAudioOutput();
    ~PortAudioOutput() override;
    PortAudioOutput(const PortAudioOutput&) = delete;
    PortAudioOutput& operator=(const PortAudioOutput&) = delete;

    void play(std::vector<float> samples, int sample_rate) override;
    // Sounds still playing (finished ones are closed first).
    std::size_t playing();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// PortAudio's devices in its own order (index = position). Whatever was gathered before
// a failure is returned; never throws.
std::vector<AudioDevice> list_audio_devices();
// PortAudio's default host API, or nullopt when it cannot be told.
std::optional<int> default_host_api();

}  // namespace vocarra
