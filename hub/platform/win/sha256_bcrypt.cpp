// SHA-256 through CNG (bcrypt.dll), part of every Windows since Vista.
#include <windows.h>
// After windows.h.
#include <bcrypt.h>

#include <stdexcept>
#include <string>

#include "hub/platform/sha256.h"

namespace vocarra {

namespace {

void check(NTSTATUS status, const char* what) {
    if (status < 0) {
        throw std::runtime_error(std::string("SHA-256 failed: ") + what + " (status " +
                                 std::to_string(static_cast<unsigned long>(status)) + ")");
    }
}

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (alg != nullptr) {
            BCryptCloseAlgorithmProvider(alg, 0);
        }
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    check(BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "no SHA-256 provider");
    check(BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0),
          "cannot start a hash");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    // CNG takes at most 4 GiB a call.
    while (size > 0) {
        const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        check(BCryptHashData(state_->hash, bytes, n, 0), "cannot hash");
        bytes += n;
        size -= n;
    }
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> out{};
    check(BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0),
          "cannot finish");
    return out;
}

}  // namespace vocarra
