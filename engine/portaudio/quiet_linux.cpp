// Keeping the sound libraries quiet on Linux: ALSA's own error printer, and standard
// error during PortAudio's probing of the host APIs.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/portaudio/portaudio_system.h"

namespace vocarra::portaudio {

namespace {

// ALSA reports recoverable trouble (an underrun, a missing optional device) on standard
// error by default; PortAudio reports what matters through its own error codes.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_host_messages() noexcept {
    snd_lib_error_set_handler(&ignore_alsa_message);
}

int silence_stderr() noexcept {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0) {
        return -1;
    }
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) {
        ::close(saved);
        return -1;
    }
    ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
    return saved;
}

void restore_stderr(int token) noexcept {
    if (token < 0) {
        return;
    }
    std::fflush(stderr);
    ::dup2(token, STDERR_FILENO);
    ::close(token);
}

}  // namespace vocarra::portaudio
