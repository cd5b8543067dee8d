#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/platform/system.h"

namespace vocarra {

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

// Writes all of `bytes` to `fd`, going on after an interruption. 0, or the error that
// stopped it (ENOSPC when the system wrote nothing without saying why).
int write_all(int fd, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("cannot open", path, errno);
    }
    if (const int err = write_all(fd, bytes); err != 0) {
        ::close(fd);
        fail("cannot write", path, err);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail("cannot write", path, err);
    }
    if (::close(fd) != 0) {
        fail("cannot write", path, errno);
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);  // rename(2) replaces in one step
}

}  // namespace vocarra

namespace vocarra {

std::tm local_time(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

void protect_standard_streams() {
    ::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower numbers are open by now, so the null device takes this one.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace vocarra

namespace vocarra {

void create_private_files() {
    ::umask(077);
}

bool make_private(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) {
        return false;  // a link's target is not ours to change
    }
    // Group and others lose everything; the owner keeps what it had.
    if (::chmod(path.c_str(), st.st_mode & 0700) != 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    return true;
}

bool standard_output_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool append_to_file(const std::filesystem::path& path, std::string_view bytes) noexcept {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, bytes) == 0;
    return ::close(fd) == 0 && written;
}

}  // namespace vocarra
