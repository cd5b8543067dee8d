#include <QApplication>
#include <exception>

#include "core/log.h"
#include "core/paths.h"
#include "ui/app.h"

int main(int argc, char** argv) {
    vocarra::start_up_paths();  // a failure to create the data folder ends the program here
    QApplication qt(argc, argv);
    vocarra::log("--- Vocarra 2.3 starting ---");
    try {
        vocarra::App app;
        return app.run();
    } catch (const std::exception& e) {
        vocarra::log("Fatal error:", e.what());
        return 1;
    }
}
