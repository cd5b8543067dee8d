// Windows: the other processes' audio sessions are not turned down yet; no ducker.
#include "engine/ducking/make_ducker.h"

namespace vocarra {

std::unique_ptr<SoundDucker> make_sound_ducker(const std::filesystem::path&) {
    return nullptr;
}

}  // namespace vocarra
