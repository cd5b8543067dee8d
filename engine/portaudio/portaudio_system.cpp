#include "engine/portaudio/portaudio_system.h"

#include <mutex>
#include <stdexcept>

namespace vocarra::portaudio {

namespace {

std::mutex init_mutex;
bool initialised = false;

}  // namespace

void ensure_initialised() {
    std::lock_guard guard(init_mutex);
    if (initialised) {
        return;
    }
    // Probing the host APIs (ALSA's card list, a JACK server) prints a page of warnings
    // on machines that lack some of them; none of it concerns the user.
    quiet_host_messages();
    const int token = silence_stderr();
    const PaError err = Pa_Initialize();
    restore_stderr(token);
    if (err != paNoError) {
        throw std::runtime_error(error_text(err));
    }
    initialised = true;
}

std::string error_text(PaError err) {
    std::string text = Pa_GetErrorText(err);
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) {
            text += ": ";
            text += info->errorText;
        }
    }
    return text;
}

}  // namespace vocarra::portaudio
