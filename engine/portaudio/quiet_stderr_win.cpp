// Standard error to NUL and back (Windows C runtime).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "engine/portaudio/portaudio_system.h"

namespace vocarra::portaudio {

void quiet_host_messages() noexcept {}

int silence_stderr() noexcept {
    std::fflush(stderr);
    const int saved = ::_dup(2);
    if (saved < 0) {
        return -1;
    }
    const int null_fd = ::_open("NUL", _O_WRONLY);
    if (null_fd < 0) {
        ::_close(saved);
        return -1;
    }
    ::_dup2(null_fd, 2);
    ::_close(null_fd);
    return saved;
}

void restore_stderr(int token) noexcept {
    if (token < 0) {
        return;
    }
    std::fflush(stderr);
    ::_dup2(token, 2);
    ::_close(token);
}

}  // namespace vocarra::portaudio
