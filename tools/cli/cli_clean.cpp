// vocarra-cli clean [--mode best|fast] [--model PATH] [--threads N] [--vocab ENTRY]... TEXT
//
// Prints the cleaned text on standard output. Log lines and model texts go to standard
// error, so the output can be used as it is.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/paths.h"
#include "text/cleaner/llama_chat.h"
#include "text/cleaner/local_cleaner.h"
#include "text/text.h"
#include "tools/cli/commands.h"

namespace vocarra::cli {

namespace {

int clean_usage() {
    std::fprintf(stderr,
                 "usage: vocarra-cli clean [--mode best|fast] [--model PATH] [--threads N] "
                 "[--vocab ENTRY]... "
                 "TEXT\n");
    return 2;
}

// Sends standard output (where log lines go) to standard error while it lives.
class StdoutToStderr {
  public:
    StdoutToStderr() : saved_(::dup(1)) {
        std::fflush(stdout);
        ::dup2(2, 1);
    }
    ~StdoutToStderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

  private:
    int saved_;
};

std::string clean_best(const std::string& text, const std::vector<std::string>& vocab,
                       const std::string& model, int threads) {
    StdoutToStderr quiet;
    const Paths p = locate_paths_from_environment();
    LocalCleanerOptions options;
    if (!model.empty()) {
        options.model_file = path_from_utf8(model);
    }
    if (threads > 0) {
        options.loader = [threads](const fs::path& file, int) {
            return LlamaChat::load(file, threads);
        };
    }
    LocalCleaner cleaner(
        [](const std::string& s) { std::fprintf(stderr, "Cleanup model: %s\n", s.c_str()); },
        p.MODELS_DIR, app_dir(), std::move(options));
    cleaner.load_in_background();
    cleaner.wait_for_load();
    return cleaner.clean(text, vocab);
}

}  // namespace

int clean(int argc, char** argv) {
    std::string mode = "best", model, text;
    std::vector<std::string> vocab;
    int threads = 0;  // 0: half the processors, at least 2
    bool have_text = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--mode" && has_value) {
            mode = argv[++i];
        } else if (a == "--model" && has_value) {
            model = argv[++i];
        } else if (a == "--threads" && has_value) {
            threads = std::atoi(argv[++i]);
            if (threads <= 0) {
                return clean_usage();
            }
        } else if (a == "--vocab" && has_value) {
            vocab.emplace_back(argv[++i]);
        } else if (!have_text && !a.starts_with("--")) {
            text = argv[i];
            have_text = true;
        } else {
            return clean_usage();
        }
    }
    if (!have_text || (mode != "best" && mode != "fast")) {
        return clean_usage();
    }
    const std::string out =
        mode == "fast" ? fast_cleanup(text) : clean_best(text, vocab, model, threads);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace vocarra::cli
