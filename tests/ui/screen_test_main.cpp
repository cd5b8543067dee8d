// Without an X display the screenshot tests start Qt offscreen and skip themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/theme.h"

#include "tests/support/skips.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return vocarra::test::finish_run(RUN_ALL_TESTS());
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    vocarra::apply_dark_theme();
    return vocarra::test::finish_run(RUN_ALL_TESTS());
}
