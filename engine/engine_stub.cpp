// Placeholder until the engine lands.
#include <whisper.h>

namespace vocarra {

const char* whisper_engine_info() { return whisper_print_system_info(); }

}  // namespace vocarra
