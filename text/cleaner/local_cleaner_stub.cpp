// Placeholder until the language-model cleaner lands.
#include <llama.h>

namespace vocarra {

const char* llama_engine_info() { return llama_print_system_info(); }

}  // namespace vocarra
