#pragma once

#include <array>
#include <string_view>

// The fixed word tables of the text passes: the English ones (language_rules.cpp puts
// them in the English table) and the top-level domains, the same in every language.
namespace vocarra {

// The filler forms of the quick cleanup, tried in this order at each position
// (pattern fragments, matched case-insensitively between word boundaries).
inline constexpr std::array<std::string_view, 14> FILLERS = {
    "um+",      "uh+",    "uhm+",    "erm+",    "hmm+",    "mm+",     "ah+",
    "you know", "i mean", "sort of", "kind of", "okay so", "so yeah", "right\\?",
};

// Top-level domains recognised in spoken addresses.
inline constexpr std::array<std::string_view, 20> TLDS = {
    "com",  "net", "org",  "io",    "co",     "ai",   "app", "me",  "us",  "tv",
    "info", "biz", "shop", "store", "online", "site", "dev", "xyz", "edu", "gov",
};

// Words that never stand inside the domain part of a spoken address (but as its last word).
inline constexpr std::array<std::string_view, 12> REFUSED = {
    "at", "on", "is", "it's", "to", "go", "visit", "check", "out", "and", "or", "dot",
};

// Phrases after which a spoken web address is expected, tried in this order.
inline constexpr std::array<std::string_view, 13> SITE_TRIGGERS = {
    "go to", "goto",    "visit", "check out", "checkout", "website", "web site",
    "site",  "head to", "at",    "on",        "it's",     "is",
};

// Words that may stand in front of a spoken e-mail address without belonging to it.
inline constexpr std::array<std::string_view, 86> STOP = {
    "a",        "address",   "also",    "am",     "an",     "and",      "are",  "at",
    "be",       "can",       "contact", "drop",   "e-mail", "email",    "for",  "friday",
    "get",      "go",        "goes",    "got",    "he",     "hello",    "her",  "here",
    "hey",      "hi",        "him",     "hit",    "i",      "in",       "is",   "it",
    "it's",     "its",       "just",    "like",   "line",   "mail",     "me",   "message",
    "monday",   "my",        "now",     "of",     "ok",     "okay",     "on",   "or",
    "out",      "over",      "ping",    "please", "reach",  "saturday", "send", "sent",
    "she",      "shoot",     "so",      "sunday", "text",   "thanks",   "that", "the",
    "them",     "then",      "there",   "they",   "this",   "thursday", "to",   "today",
    "tomorrow", "tonight",   "tuesday", "uh",     "um",     "up",       "us",   "was",
    "we",       "wednesday", "with",    "write",  "yeah",   "you",
};

}  // namespace vocarra
