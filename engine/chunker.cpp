#include "engine/chunker.h"

#include <cmath>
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

std::optional<std::vector<float>> Chunker::add(std::span<const float> block,
                                               bool may_cut_at_pause) {
    blocks_.emplace_back(block.begin(), block.end());
    total_ += block.size();
    if (cut_at_pauses_) {
        if (const std::optional<std::size_t> pause = _pause_cut(block, may_cut_at_pause)) {
            std::vector<float> chunk = _cut(_join(), *pause);
            after_pause_ = true;
            return chunk;
        }
    } else {
        seen_ += block.size();
    }
    if (total_ < CHUNK_SAMPLES) {
        return std::nullopt;
    }
    std::vector<float> flat = _join();
    const std::size_t cut = find_quiet_cut(flat);
    if (cut <= MIN_CUT) {
        blocks_.push_back(std::move(flat));
        return std::nullopt;
    }
    after_pause_ = false;
    return _cut(std::move(flat), cut);
}

std::optional<std::size_t> Chunker::_pause_cut(std::span<const float> block, bool may_cut) {
    std::optional<std::size_t> cut;
    for (const float v : block) {
        frame_sum_ += static_cast<double>(v) * v;
        ++seen_;
        if (++frame_fill_ < FRAME) {
            continue;
        }
        const auto rms = static_cast<float>(std::sqrt(frame_sum_ / FRAME));
        frame_sum_ = 0;
        frame_fill_ = 0;
        loudest_ = std::max(loudest_, rms);  // not a number: the loudest stays
        if (!(loudest_ > SPEECH_FLOOR)) {
            continue;  // no speech yet: nothing is a pause
        }
        if (rms >= loudest_ * HEARD_RATIO) {
            heard_end_ = seen_;
        }
        if (rms < loudest_ * PAUSE_RATIO) {
            if (quiet_frames_++ == 0) {
                quiet_start_ = seen_ - FRAME;
            }
        } else {
            quiet_frames_ = 0;
            if (rms >= loudest_ * PAUSE_RATIO) {
                speech_end_ = seen_;
            }
        }
        // The middle of the pause so far, once it is long enough, after speech in this
        // chunk and far enough into it.
        if (may_cut && !cut && quiet_frames_ >= PAUSE_FRAMES && speech_end_ > buffer_start_) {
            const std::size_t at = quiet_start_ + quiet_frames_ * FRAME / 2 - buffer_start_;
            if (at >= PAUSE_CUT_MIN) {
                cut = at;
            }
        }
    }
    return cut;
}

std::vector<float> Chunker::_cut(std::vector<float> flat, std::size_t cut) {
    blocks_.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(cut), flat.end());
    total_ = blocks_.front().size();
    buffer_start_ += cut;
    flat.resize(cut);
    return flat;
}

std::vector<float> Chunker::take_rest() {
    std::vector<float> rest = _join();
    rest_after_pause_ = after_pause_;
    rest_spoken_ = heard_end_ > buffer_start_;
    buffer_start_ += total_;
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
