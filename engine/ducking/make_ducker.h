#pragma once

#include <filesystem>
#include <memory>

#include "engine/sound_ducker.h"

namespace vocarra {

// How far other programs' sound is turned down: this factor of its linear volume.
inline constexpr double DUCK_FACTOR = 0.3;

// This platform's ducker, keeping the lowered streams' volumes in `keep_file` while they
// are lowered (see each backend); null where the platform has none.
std::unique_ptr<SoundDucker> make_sound_ducker(const std::filesystem::path& keep_file);

}  // namespace vocarra
