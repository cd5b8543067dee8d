#pragma once

#include <filesystem>
#include <memory>

#include "engine/ducking/make_ducker.h"
#include "engine/sound_ducker.h"

namespace vocarra {

// Ducking through the sound server (PulseAudio, or PipeWire's PulseAudio interface): the
// volumes of the other programs' sink inputs, never a device's volume. Streams of this
// process (its beeps, its microphone) are left alone, told apart by their process id.
//
// While streams are lowered their original volumes are kept in `keep_file`, so that a
// program killed while ducked puts them back at its next start: the constructor restores
// the streams of that file that still play (same index, same process) and removes it.
class PulseDucker : public SoundDucker {
  public:
    explicit PulseDucker(std::filesystem::path keep_file, double factor = DUCK_FACTOR);
    ~PulseDucker() override;  // restores what is still lowered
    PulseDucker(const PulseDucker&) = delete;
    PulseDucker& operator=(const PulseDucker&) = delete;

    void duck() noexcept override;
    void restore() noexcept override;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vocarra
