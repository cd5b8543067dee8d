#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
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
#include "ui/qt_platform.h"
#include "ui/single_instance.h"
#include "ui/theme.h"

namespace {

// How long an order waits for the running copy: one that is starting listens within this.
constexpr std::chrono::milliseconds ORDER_WAIT{1500};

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

namespace vocarra {

// Hands `order` to the running copy of this user and data folder: 0 when it took it,
// else 1 with the reason. No window, display or data folder is needed for it.
int send_order(int argc, char** argv, Order order) {
    QCoreApplication qt(argc, argv);
    const std::filesystem::path data_dir = locate_paths_from_environment().DATA_DIR;
    const QString key = instance_name(data_dir);
    if (SingleInstance::send_order(instance_place(key, data_dir), order, ORDER_WAIT)) {
        return 0;
    }
    std::fprintf(stderr, "Vocarra is not running\n");
    return 1;
}

}  // namespace vocarra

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
    if (const std::optional<vocarra::Order> order = vocarra::order_of(launch)) {
        return vocarra::send_order(argc, argv, *order);
    }
    std::optional<std::string> folder_error;
    try {
        vocarra::start_up_paths();
    } catch (const std::exception& e) {
        folder_error = e.what();
    }
    vocarra::choose_qt_platform();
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
    vocarra::log_qt_platform();
    try {
        vocarra::AppOptions options = vocarra::program_app_options(vocarra::paths());
        options.start_hidden = launch == vocarra::Launch::Hidden;
        vocarra::App app(std::move(options));
        instance.on_show_request([&app] { app.show_window(); });
        instance.on_order([&app](vocarra::Order order) { app.obey(order); });
        return app.run();
    } catch (const std::exception& e) {
        vocarra::log(error_trace(e));
        return 1;
    } catch (...) {
        vocarra::log("Traceback: unknown error");
        return 1;
    }
}
