// The window tests run on the GUI thread of one QApplication. The platform comes from the
// environment (CTest sets QT_QPA_PLATFORM=offscreen); listing the tests needs no Qt.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/theme.h"

#include "tests/support/skips.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return vocarra::test::finish_run(RUN_ALL_TESTS());
    }
    QApplication app(argc, argv);
    vocarra::apply_dark_theme();
    return vocarra::test::finish_run(RUN_ALL_TESTS());
}
