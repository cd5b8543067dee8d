#include "ui/mic_devices.h"

namespace vocarra {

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
