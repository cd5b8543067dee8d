#pragma once

#include <portaudio.h>

#include <string>

namespace vocarra::portaudio {

// Initialises PortAudio once for the life of the process, keeping the audio libraries'
// start-up chatter off the terminal. Throws std::runtime_error when it fails.
void ensure_initialised();

// The message of a PortAudio error, with the host's own text when there is one.
std::string error_text(PaError err);

// Turns off the host audio system's own printing of recoverable errors.
void quiet_host_messages() noexcept;

// Sends standard error to the null device until the returned token is restored.
int silence_stderr() noexcept;
void restore_stderr(int token) noexcept;

}  // namespace vocarra::portaudio
