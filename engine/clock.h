#pragma once

#include <chrono>

namespace vocarra {

// Seconds with fractions. The engine reads time only through this, so tests can step it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() = 0;
};

class SystemClock final : public Clock {
  public:
    double now() override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
};

}  // namespace vocarra
