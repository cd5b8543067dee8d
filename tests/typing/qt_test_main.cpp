// Runs the tests on a thread of their own while the main thread runs the Qt event loop,
// as in the program: the clipboard lives on the GUI thread and the pastes come from
// another thread. Without a display the tests run without Qt (and skip themselves).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/skips.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || ::testing::GTEST_FLAG(list_tests)) {
        return vocarra::test::finish_run(RUN_ALL_TESTS());
    }
    QGuiApplication app(argc, argv);
    int result = 1;
    std::thread tests([&] {
        result = vocarra::test::finish_run(RUN_ALL_TESTS());
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    tests.join();
    return result;
}
