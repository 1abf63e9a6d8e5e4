// The windows need a QApplication; the end-to-end tests drive them without a display.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/window_style.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Rendavo"));
    QApplication::setFont(windowFont());
    return RUN_ALL_TESTS();
}
