#pragma once
// What the program's windows share: the font, the client sizes and the first placement.
#include <QFont>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;

// The font of every window: DejaVu Sans Condensed of 11 pixels, whose bold captions are as
// wide as the places the labels were laid out for.
QFont windowFont();
QFont boldFont();

// Client areas of the windows; the outer sizes add the window frame and title bar.
QSize mainClientSize();
QSize aboutClientSize();

// A label at its left and top, sized to its text.
QLabel* placeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, bool bold);

// Centres a window on its screen (the first time it is shown).
void centreOnScreen(QWidget* window);
