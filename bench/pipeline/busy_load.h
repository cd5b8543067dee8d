#pragma once

#include <sys/types.h>

#include <vector>

namespace vocarra::bench {

// N processes that spin on a processor each for as long as this object lives: the other
// programs of a busy machine (a browser, a call, a build). With `share` below 1 each spins
// that share of every SLICE and sleeps the rest: a light load (a video call, a music
// player). Each child also ends itself after an hour, should this process die without
// killing it.
class BusyLoad {
  public:
    static constexpr int SLICE_MS = 30;

    explicit BusyLoad(int processes, double share = 1.0);
    // Kills the children and reaps them (giving up on one after 5 s, with a message).
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    int size() const { return static_cast<int>(children_.size()); }

  private:
    std::vector<pid_t> children_;
};

}  // namespace vocarra::bench
