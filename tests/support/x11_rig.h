#pragma once

// Helpers for tests against a real X display (scripts/with-rigs.sh provides one): the
// small key window as a child process, and xdotool / xclip commands.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_limit.h"

extern char** environ;

namespace vocarra::test {

inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Every outside command gets this long before `timeout` ends it (status 124), so a tool
// waiting on a stuck X client fails the test instead of hanging it.
constexpr int COMMAND_SECONDS = 20;

inline std::string bounded(const std::string& command) {
    return "timeout -k 2 " + std::to_string(COMMAND_SECONDS) + " " + command;
}

// Runs a shell command; its exit status.
inline int shell(const std::string& command) {
    int status = std::system(bounded(command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child process: SIGTERM, up to 5 s to go, then SIGKILL.
inline void stop_child(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "child %d ignored SIGTERM for 5 s: killed\n", static_cast<int>(pid));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

inline void xdotool(const std::string& args) {
    shell("xdotool " + args);
}

// Standard output of a shell command.
inline std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(bounded(command).c_str(), "r");
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        out.append(buf.data(), n);
    }
    pclose(pipe);
    return out;
}

// The clipboard's text (or another selection's: "primary") as another X client sees it.
inline std::string xclip_read(const std::string& selection = "clipboard") {
    return shell_output("xclip -selection " + selection + " -o 2>/dev/null");
}

// Puts a text on the clipboard (or another selection: "primary") as another X client
// (xclip keeps serving it in the background until some other client takes it). xclip
// takes the selection from a child of its own, a moment after it returns: this waits (up
// to WAIT_LIMIT) until it has, and says whether it did.
inline bool xclip_write(const std::string& text, const std::string& selection = "clipboard") {
    FILE* pipe =
        popen(bounded("xclip -selection " + selection + " -i >/dev/null 2>&1").c_str(), "w");
    if (pipe) {
        std::fwrite(text.data(), 1, text.size(), pipe);
        pclose(pipe);
    }
    const auto by = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (xclip_read(selection) != text) {
        if (std::chrono::steady_clock::now() > by) {
            std::fprintf(stderr, "xclip did not take the %s selection within %lld s\n",
                         selection.c_str(), static_cast<long long>(WAIT_LIMIT.count()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The ids of the viewable windows that xdotool's `search` criteria pick (e.g. "--pid 42"
// or "--classname '^xterm$'"), in its order.
inline std::vector<std::string> visible_windows(const std::string& criteria) {
    std::vector<std::string> ids;
    const std::string out =
        shell_output("xdotool search --onlyvisible " + criteria + " 2>/dev/null");
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) {
            end = out.size();
        }
        if (end > at) {
            ids.push_back(out.substr(at, end - at));
        }
        at = end + 1;
    }
    return ids;
}

// The window manager's active window (_NET_ACTIVE_WINDOW), its id; empty when none.
inline std::string active_window() {
    std::string id = shell_output("xdotool getactivewindow 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
        id.pop_back();
    }
    return id;
}

// Waits (up to `limit`) until exactly one viewable window matches `criteria` (see
// visible_windows); its id, or empty (said on stderr) when none or several did.
inline std::string wait_for_one_window(const std::string& criteria,
                                       std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto by = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> ids;
    for (;;) {
        ids = visible_windows(criteria);
        if (ids.size() == 1) {
            return ids.front();
        }
        if (std::chrono::steady_clock::now() > by) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "waited %lld ms for one viewable window of %s: %zu of them\n",
                 static_cast<long long>(limit.count()), criteria.c_str(), ids.size());
    return {};
}

// Makes `window` the active window (which has the keyboard focus) and waits, up to
// `limit`, until the window manager says it is. The request goes again every 2 s: a window
// manager still taking a new window in, or giving the focus to the window it has just
// mapped, may pass over one. Says on stderr what the active window was instead.
inline bool activate_window(const std::string& window,
                            std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto by = std::chrono::steady_clock::now() + limit;
    for (;;) {
        xdotool("windowactivate " + window + " 2>/dev/null");
        const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < again) {
            if (active_window() == window) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (std::chrono::steady_clock::now() > by) {
            std::fprintf(stderr,
                         "window %s was not made the active window within %lld ms "
                         "(the active window: %s)\n",
                         window.c_str(), static_cast<long long>(limit.count()),
                         active_window().c_str());
            return false;
        }
    }
}

// A child process (an X client under test) with the environment given, ended with the
// object: SIGTERM, then SIGKILL after 5 s.
class Child {
  public:
    Child(std::vector<std::string> args, const std::vector<std::string>& env) {
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> envs = env;
        std::vector<char*> envp;
        for (std::string& e : envs) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
    }
    ~Child() { stop_child(pid_); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// This process's environment with HOME and the XDG folders moved into `home`, so that a
// program under test runs with its default settings (none of the user's decides the
// test) and writes nothing into the user's own folders.
inline std::vector<std::string> environment_in(const std::filesystem::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("HOME=", 0) != 0) {
            env.push_back(entry);
        }
    }
    for (const char* dir : {"config", "cache", "data"}) {
        std::filesystem::create_directories(home / dir);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    return env;
}

// The key window (tests/platform/key_window.cpp) as a child process, with the lines it
// reports.
class KeyWindow {
  public:
    // `args` go to the program after its name (a Qt program takes "-name <class>" to set
    // the first part of its WM_CLASS).
    explicit KeyWindow(const std::string& program, std::vector<std::string> args = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string prog = program;
        std::vector<char*> argv{prog.data()};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { _read(fd); });
    }

    ~KeyWindow() {
        stop_child(pid_);
        reader_.join();  // ends with the child: its end of the pipe is closed
    }

    // A place in the window's report: the lines written so far. Waiting from a mark sees
    // only what came after it, so a line from an earlier step cannot stand in.
    using Mark = std::size_t;
    Mark mark() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

    // Waits until a line written after `from` satisfies `pred`.
    bool wait_for(const std::function<bool(const std::string&)>& pred,
                  std::chrono::milliseconds limit = WAIT_LIMIT, Mark from = 0) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i) {
                if (pred(lines_[i])) {
                    return true;
                }
            }
            return false;
        });
    }
    bool wait_for_line(const std::string& line, std::chrono::milliseconds limit = WAIT_LIMIT) {
        return wait_for([&](const std::string& l) { return l == line; }, limit);
    }
    bool wait_for_line_after(Mark from, const std::string& line,
                             std::chrono::milliseconds limit = WAIT_LIMIT) {
        return wait_for([&](const std::string& l) { return l == line; }, limit, from);
    }
    // Waits (up to `limit`) until the window is mapped, is the window manager's active
    // window, and its field has reported the keyboard focus: a window manager gives a new
    // window the focus as it maps it, and when it has not, the window is activated. Says on
    // stderr which of these did not happen.
    bool wait_focused(std::chrono::milliseconds limit = WAIT_LIMIT) {
        const auto by = std::chrono::steady_clock::now() + limit;
        if (!wait_for_line("shown", limit)) {
            std::fprintf(stderr, "the key window did not start within %lld ms\n",
                         static_cast<long long>(limit.count()));
            return false;
        }
        const std::string window = wait_for_one_window("--pid " + std::to_string(pid_), limit);
        if (window.empty()) {
            return false;
        }
        if (active_window() != window &&
            !activate_window(window, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         by - std::chrono::steady_clock::now()))) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            by - std::chrono::steady_clock::now());
        if (!wait_for_line("focus", std::max(left, std::chrono::milliseconds(1000)))) {
            std::fprintf(stderr, "the key window is active but its field reported no focus\n");
            return false;
        }
        return true;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The last "text" line's text.
    std::string text() {
        std::lock_guard lock(mutex_);
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            if (it->rfind("text ", 0) == 0) {
                return it->substr(5);
            }
        }
        return {};
    }

  private:
    void _read(int fd) {
        std::string pending;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                changed_.notify_all();
            }
        }
        close(fd);
    }

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace vocarra::test
