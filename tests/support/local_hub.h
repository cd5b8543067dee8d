#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vocarra::test {

// A fresh folder, removed with its contents.
class ScratchDir {
  public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("vocarra-hub-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The stand-in hub (hub_test_server.py) on 127.0.0.1, serving the files of `dir()`.
// Points HF_ENDPOINT at it for the life of the object.
class LocalHub {
  public:
    explicit LocalHub(const std::string& mode = "ok") {
        std::filesystem::create_directories(files_.path());
        log_ = files_.path() / "requests.log";
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string dir = files_.path().string();
            const std::string log = log_.string();
            ::execlp("python3", "python3", VOCARRA_HUB_TEST_SERVER, "--dir", dir.c_str(), "--log",
                     log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The server prints its port once it listens; 20 s for that, then it is given up.
        std::string line;
        char c = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (c != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{out[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
                ::read(out[0], &c, 1) != 1) {
                break;
            }
            if (c != '\n') {
                line += c;
            }
        }
        ::close(out[0]);
        if (line.empty() || c != '\n') {
            stop();
            throw std::runtime_error("the test hub did not say its port within 20 s");
        }
        port_ = std::stoi(line);
        set_mode(mode);
        // Loopback must never go through a proxy from the environment.
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    }
    ~LocalHub() {
        ::unsetenv("HF_ENDPOINT");
        stop();
    }
    LocalHub(const LocalHub&) = delete;
    LocalHub& operator=(const LocalHub&) = delete;

    // Serving behaviour: the first path part of the endpoint (see hub_test_server.py).
    void set_mode(const std::string& mode) {
        ::setenv("HF_ENDPOINT", (base() + "/" + mode).c_str(), 1);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& dir() const { return files_.path(); }

    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(files_.path() / name, std::ios::binary) << bytes;
    }
    // The requests so far, one "{path} {Range or -}" per line.
    std::string requests() const {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    // SIGTERM, up to 5 s to go, then SIGKILL.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 250 && !gone; ++i) {
            gone = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    ScratchDir files_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Generated stand-in models under the real models' names: their pinned sizes and
// checksums are left out for the life of the object (VOCARRA_TEST_UNPINNED), so a
// download must match what the hub declares instead.
class Unpinned {
  public:
    Unpinned() { ::setenv("VOCARRA_TEST_UNPINNED", "1", 1); }
    ~Unpinned() { ::unsetenv("VOCARRA_TEST_UNPINNED"); }
    Unpinned(const Unpinned&) = delete;
    Unpinned& operator=(const Unpinned&) = delete;
};

// The stand-in hub serving stand-in models: it declares each file's size and SHA-256 on
// a redirect, as the real hub does for large files ("linked", hub_test_server.py).
class StandInHub : private Unpinned, public LocalHub {
  public:
    explicit StandInHub(const std::string& mode = "linked") : LocalHub(mode) {}
};

}  // namespace vocarra::test
