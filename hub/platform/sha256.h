#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace vocarra {

// SHA-256 of a byte stream fed in pieces, by this platform's crypto library (OpenSSL on
// Linux, the system's CNG on Windows). Throws std::runtime_error when the library cannot
// give one.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything fed so far; nothing may be fed after it.
    std::array<unsigned char, 32> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vocarra
