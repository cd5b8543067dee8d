#include <QApplication>
#include <exception>
#include <string>

#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform/system.h"
#include "ui/app.h"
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
    vocarra::start_up_paths();  // a failure to create the data folder ends the program here
    QApplication qt(argc, argv);
    vocarra::apply_dark_theme();
    vocarra::log("---", vocarra::APP_NAME, vocarra::APP_VERSION, "starting ---");
    try {
        vocarra::App app;
        return app.run();
    } catch (const std::exception& e) {
        vocarra::log(error_trace(e));
        return 1;
    } catch (...) {
        vocarra::log("Traceback: unknown error");
        return 1;
    }
}
