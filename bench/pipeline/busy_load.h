#pragma once

#include <sys/types.h>

#include <vector>

namespace vocarra::bench {

// N processes that spin on a processor each for as long as this object lives: the other
// programs of a busy machine (a browser, a call, a build). Each child also ends itself
// after an hour, should this process die without killing it.
class BusyLoad {
  public:
    explicit BusyLoad(int processes);
    // Kills the children and reaps them (giving up on one after 5 s, with a message).
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    int size() const { return static_cast<int>(children_.size()); }

  private:
    std::vector<pid_t> children_;
};

}  // namespace vocarra::bench
