#include <cstdlib>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>

#include "Common/Logger.hpp"
#include "tests/support/ProgramLog.hpp"

// The page tests draw their windows offscreen, in software, so they run the same on any machine.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The pages log to the process logger: the test's own file, read back by the tests.
    tarn::test::ProgramLog::instance();
    logger();
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
