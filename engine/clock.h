#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace vocarra {

// Slack for the clock's rounding in the engine's time comparisons.
inline constexpr double TIME_SLACK = 1e-9;

// A difference of seconds as the engine shows it: one decimal, correctly rounded.
std::string one_decimal(double seconds);

// The engine reads time only through this, so tests can step both readings on their own.
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds with fractions on a clock that never steps: for durations only.
    virtual double now() = 0;
    // The calendar time: for time stamps only.
    virtual std::time_t wall() = 0;
};

class SystemClock final : public Clock {
  public:
    double now() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    std::time_t wall() override {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    }
};

}  // namespace vocarra
