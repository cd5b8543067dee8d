// Standard error to /dev/null and back (POSIX).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/portaudio/portaudio_system.h"

namespace vocarra::portaudio {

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
