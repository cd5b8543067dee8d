// vocarra-model-check speech|vad|cleanup FILE
//
// Loads a model file with the program's own loaders and runs it once, in a process of its
// own: a file that makes an engine abort takes only this process down. Exit codes are in
// hub/model_check.h (0: usable, 10: cannot load, 11: not enough memory); death by a
// signal means the file made the loader crash.
#include <ggml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/memory_shortage.h"
#include "core/path_text.h"
#include "core/platform/environment.h"
#include "core/platform/process.h"
#include "engine/whisper/whisper_recogniser.h"
#include "hub/model_check.h"
#include "text/cleaner/llama_chat.h"

namespace {

namespace fs = std::filesystem;
using namespace vocarra;

// One thread: the check takes the same kernels, and never loses time to ggml's workers
// spinning against each other (or against the program) on a busy machine.
constexpr int THREADS = 1;

// What loading and one run of a model may take beyond its file: the engines' work buffers,
// a small context, the threads. A file whose loader asks for more than this (a count in a
// damaged header taken at its word) is damaged, not the machine short of memory.
constexpr std::uint64_t FILE_FACTOR = 3;
constexpr std::uint64_t OVERHEAD = std::uint64_t{2} << 30;

// The exit code for a failed allocation, decided before loading: when the cap set here is
// the one in force and the machine had that much to give, the file asked for too much.
int shortage_exit = CHECK_EXIT_NO_MEMORY;

void set_memory_budget(const fs::path& file) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) {
        return;  // the loader says what is wrong with the file
    }
    const std::uint64_t budget = size * FILE_FACTOR + OVERHEAD;
    const std::optional<std::uint64_t> before = cap_own_memory_growth(budget);
    const std::optional<std::uint64_t> available = available_memory();
    if ((!before || *before > budget) && available && *available >= budget) {
        shortage_exit = CHECK_EXIT_CANNOT_LOAD;
    }
}

int on_shortage(const char* what) {
    std::fprintf(stderr, "vocarra-model-check: %s\n",
                 shortage_exit == CHECK_EXIT_NO_MEMORY
                     ? what
                     : "loading it asks for far more memory than a model file of its size needs");
    return shortage_exit;
}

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
    // UTF-8 from the wide command line on Windows: the file's folder may hold letters the
    // code page has not got.
    const std::vector<std::string> args = program_arguments(argc, argv);
    const auto kind = args.size() == 3 ? model_kind_from_name(args[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr, "usage: vocarra-model-check speech|vad|cleanup FILE\n");
        return CHECK_EXIT_USAGE;
    }
    // An engine that cannot allocate may go on with what it did not get and fault; the
    // shortage is the verdict, whatever would follow.
    const fs::path file = path_from_utf8(args[2]);
    set_memory_budget(file);
    on_memory_shortage([] { std::_Exit(on_shortage("not enough memory")); });
    // ggml's message of an assertion, without its backtrace (which starts a debugger).
    ggml_set_abort_callback(
        [](const char* message) { std::fprintf(stderr, "vocarra-model-check: %s\n", message); });
    try {
        check(*kind, file);
    } catch (const OutOfMemoryError& e) {
        return on_shortage(e.what());
    } catch (const std::bad_alloc&) {
        return on_shortage("not enough memory");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vocarra-model-check: %s\n", e.what());
        return CHECK_EXIT_CANNOT_LOAD;
    }
    return CHECK_EXIT_OK;
}
