// PortAudio's device list for the microphone choice.
#include <exception>
#include <mutex>

#include "engine/portaudio/portaudio_audio.h"
#include "engine/portaudio/portaudio_system.h"

namespace vocarra {

std::vector<AudioDevice> list_audio_devices() {
    std::vector<AudioDevice> devices;
    try {
        std::lock_guard guard(portaudio::api_lock());
        portaudio::refresh_if_no_input();
        const int count = Pa_GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info) {
                break;
            }
            devices.push_back(AudioDevice{i, info->name ? info->name : "", info->maxInputChannels,
                                          info->hostApi});
        }
    } catch (const std::exception&) {
        // What was gathered stands.
    }
    return devices;
}

std::optional<int> default_host_api() {
    std::lock_guard guard(portaudio::api_lock());
    try {
        portaudio::ensure_initialised();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    if (api < 0) {
        return std::nullopt;
    }
    return api;
}

}  // namespace vocarra
