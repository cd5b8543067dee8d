#include "hub/platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vocarra {
namespace {

std::string hex(const std::array<unsigned char, 32>& md) {
    static const char* HEX = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : md) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

struct Vector {
    std::string input;
    std::string digest;
};

// FIPS 180-2 examples, the empty input, and a text longer than one 64-byte block.
const Vector VECTORS[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
};

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    for (const auto& v : VECTORS) {
        Sha256 whole;
        whole.update(v.input.data(), v.input.size());
        EXPECT_EQ(hex(whole.finish()), v.digest) << "whole, length " << v.input.size();

        // Pieces that cut across the 64-byte blocks, and empty pieces between them.
        Sha256 pieces;
        for (std::size_t at = 0; at < v.input.size(); at += 37) {
            pieces.update(v.input.data() + at, std::min<std::size_t>(37, v.input.size() - at));
            pieces.update(v.input.data(), 0);
        }
        EXPECT_EQ(hex(pieces.finish()), v.digest) << "in pieces, length " << v.input.size();
    }
}

}  // namespace
}  // namespace vocarra
