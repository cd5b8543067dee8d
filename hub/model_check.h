#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model_files.h"

namespace vocarra {

// The model kinds as the checker program names them.
std::string_view model_kind_name(ModelKind kind);  // "speech", "vad", "cleanup"
std::optional<ModelKind> model_kind_from_name(std::string_view name);

// Exit codes of the checker program (vocarra-model-check KIND FILE).
inline constexpr int CHECK_EXIT_OK = 0;
inline constexpr int CHECK_EXIT_USAGE = 2;
inline constexpr int CHECK_EXIT_CANNOT_LOAD = 10;
inline constexpr int CHECK_EXIT_NO_MEMORY = 11;

enum class ModelVerdict {
    passed,     // it loads and runs: now, or before with the same size and time
    damaged,    // it does not load, or loading it takes the process down
    no_memory,  // the machine ran short of memory while loading it
    unchecked,  // no verdict (no checker program, killed from outside, out of time)
};

struct ModelCheck {
    ModelVerdict verdict = ModelVerdict::unchecked;
    std::string reason;  // for the log when not passed
};

inline constexpr std::chrono::seconds MODEL_CHECK_DEADLINE{180};

// Checks a model file by loading it in a short-lived child process, so that a file that
// would abort the loader (ggml and whisper.cpp assert on some damaged files) takes only
// the child down. A file that passed is remembered in "{file}.checked" (its kind, size
// and modification time) and not checked again while it stays the same.
ModelCheck check_model_file(ModelKind kind, const std::filesystem::path& file,
                            std::chrono::milliseconds deadline = MODEL_CHECK_DEADLINE);

// The checker program: $VOCARRA_MODEL_CHECK when set (empty: none), else
// vocarra-model-check beside the running program. Empty when there is none.
std::filesystem::path model_checker_program();

// Why a model file without a verdict is not loaded: a file no checker has loaded could
// take the program down in the engine's loader. `what` names it ("speech model"):
// "the speech model ggml-base.en-q8_0.bin was not checked (REASON) - not loaded".
std::string not_checked_text(std::string_view what, const std::filesystem::path& file,
                             const ModelCheck& check);

// Renames a damaged model file to "{file}.bad" (replacing an older one) so that it is
// fetched again and kept for a look. False when it cannot be renamed.
bool set_model_file_aside(const std::filesystem::path& file);

using ModelChecker = std::function<ModelCheck(ModelKind kind, const std::filesystem::path& file)>;

// The model file `file` as `fetch` gives it (fetch downloads it when missing and returns
// its path), checked. A file that was in place before and is damaged is set aside and
// fetched once more; a freshly fetched damaged file is left for the caller to report.
// `what` names it in the log ("Speech model"). `check` is check_model_file when empty.
// Download errors pass through.
struct CheckedModelFile {
    std::filesystem::path path;
    ModelCheck check;
};
CheckedModelFile fetch_checked_model(ModelKind kind, std::string_view what,
                                     const std::filesystem::path& file,
                                     const std::function<std::filesystem::path()>& fetch,
                                     const ModelChecker& check = {});

}  // namespace vocarra
