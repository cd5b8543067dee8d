#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Gestalt pattern matching (Ratcliff and Obershelp) of two lists of strings, in its
// standard form: the longest common run first, then the same on both sides of it. With
// 200 or more elements in `b`, elements that are too frequent there ("popular") end runs
// while they are searched, and runs are then extended over equal elements of any kind.
namespace vocarra {

enum class OpKind { EQUAL, REPLACE, DELETE, INSERT };

struct Opcode {
    OpKind kind;
    std::size_t a_begin, a_end, b_begin, b_end;
    bool operator==(const Opcode&) const = default;
};

struct MatchingBlock {
    std::size_t a, b, size;
    bool operator==(const MatchingBlock&) const = default;
};

// The matching blocks, adjacent blocks joined, ending with {a.size(), b.size(), 0}.
std::vector<MatchingBlock> matching_blocks(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b);

// The opcodes that turn `a` into `b`.
std::vector<Opcode> opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace vocarra
