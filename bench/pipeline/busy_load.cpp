#include "bench/pipeline/busy_load.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace vocarra::bench {

BusyLoad::BusyLoad(int processes, double share) {
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error("cannot start a busy-loop process");
        }
        if (pid == 0) {
            ::alarm(3600);
            using Clock = std::chrono::steady_clock;
            const auto slice = std::chrono::milliseconds(SLICE_MS);
            const auto spin_for = std::chrono::duration_cast<Clock::duration>(slice * share);
            volatile unsigned long spin = 0;
            for (;;) {
                const auto start = Clock::now();
                while (share >= 1.0 || Clock::now() - start < spin_for) {
                    spin = spin + 1;
                }
                std::this_thread::sleep_until(start + slice);
            }
        }
        children_.push_back(pid);
    }
}

BusyLoad::~BusyLoad() {
    for (const pid_t pid : children_) {
        ::kill(pid, SIGKILL);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const pid_t pid : children_) {
        for (;;) {
            const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
            if (r == pid || r < 0) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "busy-loop process %d did not end within 5 s\n",
                             static_cast<int>(pid));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace vocarra::bench
