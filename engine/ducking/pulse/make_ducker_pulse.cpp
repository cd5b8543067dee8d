/*
 * Hands out a PulseDucker, its factor left at the constructor's default; never null.
 */
#include "engine/ducking/make_ducker.h"

#include "engine/ducking/pulse/pulse_ducker.h"

namespace vocarra {

std::unique_ptr<SoundDucker> make_sound_ducker(const std::filesystem::path& keep_file) {
    return std::make_unique<PulseDucker>(keep_file);
}

}  // namespace vocarra
