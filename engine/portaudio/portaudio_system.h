#pragma once

#include <portaudio.h>

#include <mutex>
#include <string>

namespace vocarra::portaudio {

// Initialises PortAudio once for the life of the process, keeping the audio libraries'
// start-up chatter off the terminal. Throws std::runtime_error when it fails.
void ensure_initialised();

// PortAudio's calls outside the stream callbacks are made under this lock, so that a
// restart never meets a call in progress.
std::recursive_mutex& api_lock();

// Open streams (microphone and beeps), counted under api_lock(). PortAudio is restarted
// only when none is open.
void stream_opened();
void stream_closed();

// PortAudio lists the devices it finds when it starts. When it found no input device,
// and no stream is open, it is started again so that a microphone plugged in (or a sound
// server started) since then is seen. Call under api_lock(); throws like
// ensure_initialised().
void refresh_if_no_input();

// The message of a PortAudio error, with the host's own text when there is one.
std::string error_text(PaError err);

// Turns off the host audio system's own printing of recoverable errors.
void quiet_host_messages() noexcept;

// Sends standard error to the null device until the returned token is restored.
int silence_stderr() noexcept;
void restore_stderr(int token) noexcept;

}  // namespace vocarra::portaudio
