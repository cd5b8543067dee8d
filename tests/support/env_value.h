#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vocarra::test {

// Sets an environment variable (or unsets it, for nullopt) for the life of the object,
// then puts the old value back.
class EnvValue {
  public:
    EnvValue(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~EnvValue() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vocarra::test
