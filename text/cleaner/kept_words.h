#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vocarra {

// The words of a text as the kept-words check compares them: lower-cased, punctuation
// dropped ("What's" -> "whats"), dashes and slashes splitting words.
std::vector<std::string> comparable_words(std::string_view text);

// One dictated sentence (ended by . ! ? or a line break): its counted words, less those a
// self-correction took back, and how many of them the answer keeps.
struct SentenceWords {
    std::size_t kept = 0;
    std::size_t dictated = 0;
};

// How an answer compares with what was dictated, word by word (docs/cleanup-guard.md).
// Fillers (um, uh, like, you know, kind of, ...), number words and the words of a
// self-correction marker ("no wait", "scratch that", "I mean", ...) are not counted on
// either side, nor numbers written as digits, nor a word said twice in a row.
struct KeptWords {
    std::size_t kept = 0;      // dictated words the answer keeps in order
    std::size_t counted = 0;   // the dictated words counted
    std::size_t dictated = 0;  // counted, less the words a self-correction took back
    // Answer words beyond the dictated words they stand in for ("all right" for "alright"
    // adds one), and of those the ones before the first kept word or after the last.
    std::size_t added = 0;
    std::size_t added_at_ends = 0;
    // A greeting or sign-off word ("hi", "regards", ...) added at an end; empty if none.
    std::string added_greeting;
    std::vector<SentenceWords> sentences;
};

// The comparison: the longest common subsequence of the two word lists, preferring words
// no self-correction took back. A marker takes back the words before it, up to the
// previous marker: "scratch that" and its kind the whole sentence before it (the one it
// ends, or the one before when it starts its own), "no wait" and its kind as many of that
// sentence's words as follow the marker in its own sentence, plus two. Only words the
// answer drops are taken back.
KeptWords kept_words(std::string_view raw, std::string_view answer);

}  // namespace vocarra
