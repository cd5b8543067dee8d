// vocarra-model-check speech|vad|cleanup FILE
//
// Loads a model file with the program's own loaders and runs it once, in a process of its
// own: a file that makes an engine abort takes only this process down. Exit codes are in
// hub/model_check.h (0: usable, 10: cannot load, 11: not enough memory); death by a
// signal means the file made the loader crash.
#include <ggml.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>

#include "core/memory_shortage.h"
#include "engine/whisper/whisper_recogniser.h"
#include "hub/model_check.h"
#include "text/cleaner/llama_chat.h"

namespace {

namespace fs = std::filesystem;
using namespace vocarra;

constexpr int THREADS = 2;

void check(ModelKind kind, const fs::path& file) {
    switch (kind) {
        case ModelKind::speech: {
            WhisperOptions options;
            options.threads = THREADS;
            options.warm_up = true;  // a model without weights fails only when used
            WhisperRecogniser model(file, std::nullopt, options);
            return;
        }
        case ModelKind::voice_filter:
            try_voice_filter(file);
            return;
        case ModelKind::cleanup: {
            auto chat = LlamaChat::load(file, THREADS);
            chat->complete("Answer in one word.", "Hello", 2);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto kind = argc == 3 ? model_kind_from_name(argv[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr, "usage: vocarra-model-check speech|vad|cleanup FILE\n");
        return CHECK_EXIT_USAGE;
    }
    // An engine that cannot allocate may go on with what it did not get and fault; the
    // shortage is the verdict, whatever would follow.
    on_memory_shortage([] { std::_Exit(CHECK_EXIT_NO_MEMORY); });
    // ggml's message of an assertion, without its backtrace (which starts a debugger).
    ggml_set_abort_callback(
        [](const char* message) { std::fprintf(stderr, "vocarra-model-check: %s\n", message); });
    try {
        check(*kind, argv[2]);
    } catch (const OutOfMemoryError& e) {
        std::fprintf(stderr, "vocarra-model-check: %s\n", e.what());
        return CHECK_EXIT_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vocarra-model-check: not enough memory\n");
        return CHECK_EXIT_NO_MEMORY;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vocarra-model-check: %s\n", e.what());
        return CHECK_EXIT_CANNOT_LOAD;
    }
    return CHECK_EXIT_OK;
}
