#include "engine/chunker.h"

#include <limits>
#include <utility>

namespace vocarra {

std::size_t find_quiet_cut(std::span<const float> audio, double search_seconds, double win) {
    const std::size_t n = audio.size();
    const auto back = static_cast<std::size_t>(search_seconds * SAMPLE_RATE);
    const std::size_t start = n > back ? n - back : 0;
    const auto w = static_cast<std::size_t>(win * SAMPLE_RATE);
    const std::size_t hop = w / 2;

    std::size_t best = n;
    double best_energy = std::numeric_limits<double>::infinity();
    if (w == 0 || n <= w) {
        return best;
    }
    for (std::size_t i = start; i < n - w; i += hop) {
        double sum = 0.0;
        for (std::size_t k = i; k < i + w; ++k) {
            const double v = audio[k];
            sum += v * v;
        }
        const double e = sum / static_cast<double>(w);
        if (e < best_energy) {  // false for not-a-number
            best_energy = e;
            best = i + hop;
        }
        if (hop == 0) {
            break;
        }
    }
    return best;
}

std::optional<std::vector<float>> Chunker::add(std::span<const float> block) {
    blocks_.emplace_back(block.begin(), block.end());
    total_ += block.size();
    if (total_ < CHUNK_SAMPLES) {
        return std::nullopt;
    }
    std::vector<float> flat = _join();
    const std::size_t cut = find_quiet_cut(flat);
    if (cut <= MIN_CUT) {
        blocks_.push_back(std::move(flat));
        return std::nullopt;
    }
    blocks_.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(cut), flat.end());
    total_ = blocks_.front().size();
    flat.resize(cut);
    return flat;
}

std::vector<float> Chunker::take_rest() {
    std::vector<float> rest = _join();
    total_ = 0;
    return rest;
}

std::vector<float> Chunker::_join() {
    std::vector<float> flat;
    if (blocks_.size() == 1) {
        flat = std::move(blocks_.front());
    } else {
        flat.reserve(total_);
        for (const auto& b : blocks_) {
            flat.insert(flat.end(), b.begin(), b.end());
        }
    }
    blocks_.clear();
    return flat;
}

}  // namespace vocarra
