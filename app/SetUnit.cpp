#include "app/SetUnit.h"

#include <QPushButton>

#include "app/window_style.h"

Tsetform::Tsetform(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("setform"));
    setWindowTitle(QStringLiteral("Settings"));
    setFont(windowFont());
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(Cancel, &QPushButton::clicked, this, &Tsetform::CancelClick);
}

void Tsetform::setPaths(const std::string&, const std::string&, const std::string&) {}

void Tsetform::CancelClick() { hide(); }
