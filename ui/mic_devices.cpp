#include "ui/mic_devices.h"

#include <portaudio.h>

namespace vocarra {

MicDevices list_mic_devices() {
    MicDevices out;
    if (Pa_Initialize() != paNoError) {
        return out;
    }
    out.default_host_api = Pa_GetDefaultHostApi();
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr) {
            break;
        }
        out.devices.push_back(
            AudioDevice{i, info->name ? info->name : "", info->maxInputChannels, info->hostApi});
    }
    Pa_Terminate();
    return out;
}

MicChoices build_mic_choices(const MicDevices& devices, const std::string& default_name) {
    MicChoices c;
    c.names.push_back(default_name);
    c.ids.push_back(std::nullopt);
    for (const AudioDevice& d : devices.devices) {
        if (d.max_input_channels > 0 && d.host_api == devices.default_host_api) {
            c.names.push_back(d.name);
            c.ids.push_back(d.index);
        }
    }
    return c;
}

}  // namespace vocarra
