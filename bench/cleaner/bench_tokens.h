#pragma once

// What the cleaner benchmarks share: a median, and a prompt of exactly n tokens cut from a
// repeated sample dictation.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <llama.h>

namespace vocarra::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline std::vector<llama_token> repeated_tokens(const llama_vocab* vocab, std::string_view text,
                                                int n) {
    std::vector<llama_token> buf(256), out;
    const std::string s(text);
    const int got = llama_tokenize(vocab, s.c_str(), static_cast<int>(s.size()), buf.data(),
                                   static_cast<int>(buf.size()), false, false);
    if (got <= 0) {
        std::fprintf(stderr, "cannot tokenize the sample text\n");
        std::exit(1);
    }
    while (static_cast<int>(out.size()) < n) {
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace vocarra::bench
