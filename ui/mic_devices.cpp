#include "ui/mic_devices.h"

#include "engine/portaudio/portaudio_audio.h"

namespace vocarra {

MicDevices list_mic_devices() {
    MicDevices out;
    out.devices = list_audio_devices();
    out.default_host_api = default_host_api().value_or(-1);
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
