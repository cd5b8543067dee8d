#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine_parts.h"
#include "core/command_line.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform/system.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/single_instance.h"
#include "ui/theme.h"

namespace {

// Every line of the failure: the error and the errors nested inside it.
std::string error_trace(const std::exception& e, int depth = 0) {
    std::string trace = std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                        (depth == 0 ? "Traceback: " : "caused by: ") + e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        trace += "\n" + error_trace(inner, depth + 1);
    } catch (...) {
        trace += "\n  caused by: unknown error";
    }
    return trace;
}

}  // namespace

int main(int argc, char** argv) {
    vocarra::protect_standard_streams();
    vocarra::create_private_files();
    const vocarra::Launch launch =
        vocarra::read_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (launch == vocarra::Launch::Version || launch == vocarra::Launch::Help) {
        // Answered before the data folder or a window is touched.
        const std::string line =
            launch == vocarra::Launch::Version ? vocarra::version_line() : vocarra::help_line();
        std::printf("%s\n", line.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::optional<std::string> folder_error;
    try {
        vocarra::start_up_paths();
    } catch (const std::exception& e) {
        folder_error = e.what();
    }
    QApplication qt(argc, argv);
    vocarra::apply_dark_theme();
    if (folder_error) {
        // Nothing can be kept without the folder: say why, then end.
        const std::string text = "Couldn't create the data folder: " + *folder_error;
        vocarra::log(text);
        vocarra::make_qt_dialogs()->error(nullptr, QString::fromStdString(text));
        return 1;
    }
    // One copy per user and data folder: a later start shows the running copy's window
    // instead of taking the hotkey and the microphone a second time.
    const QString instance_key = vocarra::instance_name(vocarra::paths().DATA_DIR);
    vocarra::SingleInstance instance(
        instance_key, vocarra::instance_place(instance_key, vocarra::paths().DATA_DIR));
    switch (instance.claim(std::chrono::seconds(10))) {
        case vocarra::SingleInstance::Role::First:
            break;
        case vocarra::SingleInstance::Role::Other:
            vocarra::log("Vocarra is already running: its window is shown");
            return 0;
        case vocarra::SingleInstance::Role::Unanswered:
            vocarra::log("Vocarra is already running but did not answer; this start ends");
            return 1;
    }
    vocarra::log("---", vocarra::APP_NAME, vocarra::APP_VERSION, "starting ---");
    try {
        vocarra::AppOptions options = vocarra::program_app_options(vocarra::paths());
        options.start_hidden = launch == vocarra::Launch::Hidden;
        vocarra::App app(std::move(options));
        instance.on_show_request([&app] { app.show_window(); });
        return app.run();
    } catch (const std::exception& e) {
        vocarra::log(error_trace(e));
        return 1;
    } catch (...) {
        vocarra::log("Traceback: unknown error");
        return 1;
    }
}
