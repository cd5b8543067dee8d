#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "hub/platform/sha256.h"

namespace vocarra {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(state_->ctx, data, size) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, md.data(), &len) != 1 || len != 32) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::array<unsigned char, 32> out{};
    std::copy_n(md.begin(), out.size(), out.begin());
    return out;
}

}  // namespace vocarra
