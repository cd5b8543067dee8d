#include "engine/portaudio/portaudio_system.h"

#include <mutex>
#include <stdexcept>

namespace vocarra::portaudio {

namespace {

std::mutex init_mutex;
bool initialised = false;  // under init_mutex
int open_streams = 0;      // under api_lock()

void start_quietly() {
    const int token = silence_stderr();
    const PaError err = Pa_Initialize();
    restore_stderr(token);
    if (err != paNoError) {
        throw std::runtime_error(error_text(err));
    }
}

}  // namespace

void ensure_initialised() {
    std::lock_guard guard(init_mutex);
    if (initialised) {
        return;
    }
    // Probing the host APIs (ALSA's card list, a JACK server) prints a page of warnings
    // on machines that lack some of them; none of it concerns the user.
    quiet_host_messages();
    start_quietly();
    initialised = true;
}

std::recursive_mutex& api_lock() {
    static std::recursive_mutex lock;
    return lock;
}

void stream_opened() {
    ++open_streams;
}

void stream_closed() {
    --open_streams;
}

void refresh_if_no_input() {
    ensure_initialised();
    if (Pa_GetDefaultInputDevice() != paNoDevice || open_streams > 0) {
        return;
    }
    std::lock_guard guard(init_mutex);
    const int token = silence_stderr();
    Pa_Terminate();
    restore_stderr(token);
    initialised = false;
    start_quietly();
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
