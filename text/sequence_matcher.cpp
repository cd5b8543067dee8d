#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "text/internal/sequence_matcher.h"

namespace vocarra {
namespace {

constexpr std::size_t AUTOJUNK_MIN = 200;

class Matcher {
  public:
    Matcher(const std::vector<std::string>& a, const std::vector<std::string>& b) {
        // Elements as small integers; positions of each element of `b` in ascending order.
        std::unordered_map<std::string, int> ids;
        auto id_of = [&](const std::string& s) {
            return ids.emplace(s, static_cast<int>(ids.size())).first->second;
        };
        for (const auto& s : b) {
            b_.push_back(id_of(s));
        }
        for (const auto& s : a) {
            a_.push_back(id_of(s));
        }
        b2j_.resize(ids.size());
        for (std::size_t j = 0; j < b_.size(); ++j) {
            b2j_[b_[j]].push_back(j);
        }
        if (b_.size() >= AUTOJUNK_MIN) {
            const std::size_t limit = b_.size() / 100 + 1;
            for (auto& positions : b2j_) {
                if (positions.size() > limit) {
                    positions.clear();  // popular: never starts or continues a run
                }
            }
        }
        j2len_.assign(b_.size() + 1, 0);
        new_j2len_.assign(b_.size() + 1, 0);
    }

    MatchingBlock longest_match(std::size_t alo, std::size_t ahi, std::size_t blo,
                                std::size_t bhi) {
        std::size_t best_i = alo, best_j = blo, best_size = 0;
        // j2len_[j + 1]: length of the run ending at a[i - 1] and b[j] (previous row).
        std::vector<std::size_t> touched, new_touched;
        for (std::size_t i = alo; i < ahi; ++i) {
            new_touched.clear();
            for (std::size_t j : b2j_[a_[i]]) {
                if (j < blo) {
                    continue;
                }
                if (j >= bhi) {
                    break;
                }
                const std::size_t k = j2len_[j] + 1;
                new_j2len_[j + 1] = k;
                new_touched.push_back(j + 1);
                if (k > best_size) {
                    best_i = i + 1 - k;
                    best_j = j + 1 - k;
                    best_size = k;
                }
            }
            for (std::size_t idx : touched) {
                j2len_[idx] = 0;
            }
            for (std::size_t idx : new_touched) {
                j2len_[idx] = new_j2len_[idx];
                new_j2len_[idx] = 0;
            }
            std::swap(touched, new_touched);
        }
        for (std::size_t idx : touched) {
            j2len_[idx] = 0;
        }
        while (best_i > alo && best_j > blo && a_[best_i - 1] == b_[best_j - 1]) {
            --best_i, --best_j, ++best_size;
        }
        while (best_i + best_size < ahi && best_j + best_size < bhi &&
               a_[best_i + best_size] == b_[best_j + best_size]) {
            ++best_size;
        }
        return {best_i, best_j, best_size};
    }

    std::vector<MatchingBlock> blocks() {
        std::vector<MatchingBlock> found;
        std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> queue;
        queue.emplace_back(0, a_.size(), 0, b_.size());
        while (!queue.empty()) {
            const auto [alo, ahi, blo, bhi] = queue.back();
            queue.pop_back();
            const auto m = longest_match(alo, ahi, blo, bhi);
            if (m.size == 0) {
                continue;
            }
            found.push_back(m);
            if (alo < m.a && blo < m.b) {
                queue.emplace_back(alo, m.a, blo, m.b);
            }
            if (m.a + m.size < ahi && m.b + m.size < bhi) {
                queue.emplace_back(m.a + m.size, ahi, m.b + m.size, bhi);
            }
        }
        std::sort(found.begin(), found.end(), [](const MatchingBlock& x, const MatchingBlock& y) {
            return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size);
        });
        std::vector<MatchingBlock> joined;
        MatchingBlock cur{0, 0, 0};
        for (const auto& m : found) {
            if (cur.a + cur.size == m.a && cur.b + cur.size == m.b) {
                cur.size += m.size;
            } else {
                if (cur.size > 0) {
                    joined.push_back(cur);
                }
                cur = m;
            }
        }
        if (cur.size > 0) {
            joined.push_back(cur);
        }
        joined.push_back({a_.size(), b_.size(), 0});
        return joined;
    }

  private:
    std::vector<int> a_, b_;
    std::vector<std::vector<std::size_t>> b2j_;
    std::vector<std::size_t> j2len_, new_j2len_;
};

}  // namespace

std::vector<MatchingBlock> matching_blocks(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b) {
    return Matcher(a, b).blocks();
}

std::vector<Opcode> opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<Opcode> out;
    std::size_t i = 0, j = 0;
    for (const auto& m : matching_blocks(a, b)) {
        if (i < m.a && j < m.b) {
            out.push_back({OpKind::REPLACE, i, m.a, j, m.b});
        } else if (i < m.a) {
            out.push_back({OpKind::DELETE, i, m.a, j, m.b});
        } else if (j < m.b) {
            out.push_back({OpKind::INSERT, i, m.a, j, m.b});
        }
        i = m.a + m.size;
        j = m.b + m.size;
        if (m.size > 0) {
            out.push_back({OpKind::EQUAL, m.a, i, m.b, j});
        }
    }
    return out;
}

}  // namespace vocarra
