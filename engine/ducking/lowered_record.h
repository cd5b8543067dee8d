#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vocarra {

// The record a ducker keeps while other programs' sound is lowered, so that a run that
// ends without putting it back (killed, crashed) has it put back at the next start. The
// same file, and the same rules, for every backend; each names its streams and scales
// its volumes in its own way.

// A volume as the backend sets it: a value a channel, in the backend's own scale
// (PulseAudio's pa_volume_t, a Windows session's level from 0 to 1).
using StreamVolume = std::vector<double>;

struct LoweredStream {
    // The backend's name for the stream: PulseAudio's sink-input index, a Windows audio
    // session's instance identifier.
    std::string stream;
    // The process id of the program playing it, as the sound system tells it.
    std::string pid;
    // The backend's name for the program, kept by the sound system across its streams
    // (a Windows session's identifier); empty when there is none.
    std::string program;
    StreamVolume original;  // before it was lowered
    StreamVolume lowered;   // as it was set
};

// Writes the record of what is lowered now (the file removed when nothing is). Never
// throws: a record that cannot be written is logged.
void keep_lowered(const std::filesystem::path& file, const std::vector<LoweredStream>& streams);

// What an earlier run kept; entries that do not read as one are left out (an empty list
// when there is no file). The file itself stays until forget_lowered().
std::vector<LoweredStream> read_lowered(const std::filesystem::path& file);

// Removes the record: its streams are back, or cannot be any more.
void forget_lowered(const std::filesystem::path& file);

// The volume to put back on a stream playing now, by what an earlier run kept: the
// original volume when the stream is one it lowered (the same stream of the same
// process, or a later stream of the same program, to which the sound system gave the
// lowered level it remembered) and it still has exactly the lowered volume; nullopt
// when it is to be left alone (a different stream that was given a freed name, a volume
// the user set meanwhile).
std::optional<StreamVolume> volume_to_put_back(const std::vector<LoweredStream>& kept,
                                               const std::string& stream, const std::string& pid,
                                               const std::string& program, const StreamVolume& now);

}  // namespace vocarra
