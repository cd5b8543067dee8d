#include "hub/model_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/log.h"
#include "core/path_text.h"
#include "core/platform/environment.h"
#include "core/platform/process.h"
#include "core/platform/system.h"

namespace vocarra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CHECKER = "vocarra-model-check";

// What the stamp of a file that passed holds: its kind, size and modification time.
std::optional<std::string> stamp_text(ModelKind kind, const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto time = fs::last_write_time(file, ec);
    if (ec) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << model_kind_name(kind) << ' ' << size << ' ' << time.time_since_epoch().count();
    return s.str();
}

bool passed_before(ModelKind kind, const fs::path& file) {
    const auto want = stamp_text(kind, file);
    if (!want) {
        return false;
    }
    std::ifstream in(with_suffix(file, ".checked"), std::ios::binary);
    std::string have;
    std::getline(in, have);
    return in && have == *want;
}

void remember_passed(ModelKind kind, const fs::path& file) {
    if (const auto text = stamp_text(kind, file)) {
        // A folder that cannot be written only means checking again next time.
        std::ofstream(with_suffix(file, ".checked"), std::ios::binary) << *text << '\n';
    }
}

}  // namespace

std::string_view model_kind_name(ModelKind kind) {
    switch (kind) {
        case ModelKind::speech:
            return "speech";
        case ModelKind::voice_filter:
            return "vad";
        case ModelKind::cleanup:
            return "cleanup";
    }
    return "speech";
}

std::optional<ModelKind> model_kind_from_name(std::string_view name) {
    for (const auto k : {ModelKind::speech, ModelKind::voice_filter, ModelKind::cleanup}) {
        if (model_kind_name(k) == name) {
            return k;
        }
    }
    return std::nullopt;
}

fs::path model_checker_program() {
    if (auto set = environment_path("VOCARRA_MODEL_CHECK")) {
        return *set;
    }
    const fs::path exe = executable_path();
    if (exe.empty()) {
        return {};
    }
    const fs::path beside = exe.parent_path() / program_file_name(CHECKER);
    std::error_code ec;
    return fs::is_regular_file(beside, ec) ? beside : fs::path();
}

ModelCheck check_model_file(ModelKind kind, const fs::path& file,
                            std::chrono::milliseconds deadline) {
    const std::string name = file.filename().string();
    if (passed_before(kind, file)) {
        return {ModelVerdict::passed, {}};
    }
    const fs::path checker = model_checker_program();
    if (checker.empty()) {
        return {ModelVerdict::unchecked, "no model checker beside the program"};
    }
    const ChildOutcome out =
        run_child(checker, {std::string(model_kind_name(kind)), path_to_utf8(file)}, deadline);
    switch (out.end) {
        case ChildEnd::exited:
            if (out.code == CHECK_EXIT_OK) {
                remember_passed(kind, file);
                return {ModelVerdict::passed, {}};
            }
            if (out.code == CHECK_EXIT_CANNOT_LOAD) {
                return {ModelVerdict::damaged, "cannot load " + name};
            }
            if (out.code == CHECK_EXIT_NO_MEMORY) {
                return {ModelVerdict::no_memory, "not enough memory to load " + name};
            }
            return {ModelVerdict::unchecked,
                    "the model check ended with code " + std::to_string(out.code)};
        case ChildEnd::crashed:
            return {ModelVerdict::damaged, "loading " + name + " aborts"};
        case ChildEnd::killed:
            return {ModelVerdict::unchecked, "the model check of " + name + " was stopped"};
        case ChildEnd::timed_out:
            return {ModelVerdict::unchecked, "the model check of " + name + " ran out of time"};
        case ChildEnd::not_started:
            return {ModelVerdict::unchecked, "cannot start the model check - " + out.detail};
    }
    return {ModelVerdict::unchecked, {}};
}

std::string not_checked_text(std::string_view what, const fs::path& file, const ModelCheck& check) {
    return "the " + std::string(what) + " " + file.filename().string() + " was not checked (" +
           (check.reason.empty() ? std::string("no verdict") : check.reason) + ") - not loaded";
}

bool set_model_file_aside(const fs::path& file) {
    std::error_code ec;
    fs::remove(with_suffix(file, ".checked"), ec);
    fs::rename(file, with_suffix(file, ".bad"), ec);
    return !ec;
}

CheckedModelFile fetch_checked_model(ModelKind kind, std::string_view what, const fs::path& file,
                                     const std::function<fs::path()>& fetch,
                                     const ModelChecker& check) {
    const auto run_check = [&](const fs::path& p) {
        return check ? check(kind, p) : check_model_file(kind, p);
    };
    std::error_code ec;
    const bool in_place = fs::exists(file, ec);
    CheckedModelFile out;
    out.path = fetch();
    out.check = run_check(out.path);
    if (out.check.verdict != ModelVerdict::damaged || !in_place) {
        return out;
    }
    // A file left from before (an interrupted copy, a damaged disk, another file under
    // its name) is set aside, not deleted, and fetched once more.
    log(std::string(what) + " unusable, fetching it again:", out.check.reason);
    if (!set_model_file_aside(out.path)) {
        return out;
    }
    out.path = fetch();
    out.check = run_check(out.path);
    return out;
}

}  // namespace vocarra
