// The windows need a QApplication; the GUI and end-to-end tests drive real widgets without a display.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/window_style.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The job logs and the saved queue go to a state folder of the test run's own.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QApplication::setApplicationDisplayName(QStringLiteral("Rendavo"));
    QApplication::setFont(windowFont());
    return RUN_ALL_TESTS();
}
