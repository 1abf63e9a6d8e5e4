/*
 * Holds the window helpers: one fixed pixel font and its bold form, the client sizes of the two
 * windows, labels at fixed positions sized to their text, and centring a window on its screen's
 * free area.
 */
#include "app/window_style.h"

#include <QLabel>
#include <QScreen>
#include <QWidget>

QFont windowFont() {
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(11);
    return font;
}

QFont boldFont() {
    QFont font = windowFont();
    font.setBold(true);
    return font;
}

// A frame of 4 pixels on each side and a title bar of 19 around the outer 537 x 513 and
// 282 x 158.
QSize mainClientSize() { return {529, 486}; }
QSize aboutClientSize() { return {274, 131}; }

QLabel* placeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (bold) label->setFont(boldFont());
    label->move(left, top);
    label->adjustSize();
    return label;
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    // Uses the frame geometry so the window is centred with its frame, not just its client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
