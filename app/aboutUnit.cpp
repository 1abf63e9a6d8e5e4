/*
 * Builds the about window from widgets at fixed pixel positions inside a sunken panel. Its Close
 * button only hides the window, so the same window can be shown again. Only the first show centres
 * it on the screen.
 */
#include "app/aboutUnit.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/window_style.h"

// Qt::Window makes this a top-level window even when it is given a parent.
TAboutForm::TAboutForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setFont(windowFont());
    resize(aboutClientSize());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 257, 73);

    Label1 = placeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Rendavo v. 0.1.3"), 96, 8, true);
    Label3 = placeLabel(Panel1, QStringLiteral("Label3"), QStringLiteral("Idea: Rendavo team"), 8, 32, false);
    Label2 = placeLabel(Panel1, QStringLiteral("Label2"), QStringLiteral("Programming: Rendavo team"), 8, 48, false);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(104, 96, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TAboutForm::Button1Click);
}

void TAboutForm::Button1Click() { hide(); }

void TAboutForm::showEvent(QShowEvent* event) {
    // Centring only once lets a window that is hidden and shown again stay where the user moved
    // it.
    if (!placed_) {
        centreOnScreen(this);
        placed_ = true;
    }
    QWidget::showEvent(event);
}
