#pragma once

namespace vocarra {

// Other programs' playback turned down while the microphone is open, and put back.
// No ducker (a null pointer among the engine's parts): nothing is turned down.
// Both calls may come from any thread; they never throw and never block for long (a
// sound server that does not answer is given up on and logged).
class SoundDucker {
  public:
    virtual ~SoundDucker() = default;
    // Lowers every other program's playback, and what starts playing later, until
    // restore(). A second call while lowered does nothing.
    virtual void duck() noexcept = 0;
    // Puts back the volume each lowered stream had before duck(). Nothing lowered: no-op.
    virtual void restore() noexcept = 0;
};

}  // namespace vocarra
