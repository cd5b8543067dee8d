#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vocarra {

// Called on the audio thread with one block of mono float samples (the buffer is reused
// by the caller after the call returns).
using AudioBlockCallback = std::function<void(const float* samples, std::size_t count)>;

class InputStream {
  public:
    virtual ~InputStream() = default;
    virtual void start() = 0;  // throws std::exception with a readable message
    virtual void stop() = 0;
    virtual void close() = 0;
};

// The microphone: mono 32-bit float input at a given rate on a device (an index into the
// audio library's full device list) or the system default.
class AudioInput {
  public:
    virtual ~AudioInput() = default;
    virtual std::unique_ptr<InputStream> open(std::optional<int> device, int sample_rate,
                                              AudioBlockCallback callback) = 0;
};

// Non-blocking playback of a short mono buffer on the default output device.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    virtual void play(std::vector<float> samples, int sample_rate) = 0;  // may throw
};

struct AudioDevice {
    int index;  // position in the full device list
    std::string name;
    int max_input_channels;
    int host_api;
};

}  // namespace vocarra
