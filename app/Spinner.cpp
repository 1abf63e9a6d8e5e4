/*
 * Draws an up-down arrow pair and keeps an integer position clamped to min_..max_. Mouse presses,
 * the up and down keys on the spinner and the same keys in a bound edit all go through step, which
 * moves by the increment and emits clicked(). setPosition changes the value silently. The position
 * is shown in the bound edit, and text the program writes there is read back; showing_ stops the
 * spinner's own writes from looping back.
 */
#include "app/Spinner.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 60;
} // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    repeat_.setInterval(kRepeatIntervalMs);
    connect(&repeat_, &QTimer::timeout, this, [this] {
        // The first tick comes after the 400 ms delay set when the press began. Resetting the
        // interval makes the ticks after it come every 60 ms.
        if (pressed_ != 0) step(pressed_);
        repeat_.setInterval(kRepeatIntervalMs);
    });
}

void Spinner::setRange(int min, int max) {
    min_ = min;
    // A maximum below the minimum collapses the range: setRange(10, 5) gives 10..10. The current
    // position is then clamped into the new range.
    max_ = std::max(min, max);
    setPosition(position_);
}

void Spinner::setPosition(int value) {
    position_ = std::clamp(value, min_, max_);
    showPosition();
    update();
}

void Spinner::setAssociate(QLineEdit* edit) {
    if (associate_) {
        associate_->removeEventFilter(this);
        disconnect(associate_, nullptr, this, nullptr);
    }
    associate_ = edit;
    if (associate_) {
        associate_->installEventFilter(this);
        connect(associate_, &QLineEdit::textChanged, this, &Spinner::adoptEditText);
    }
    showPosition();
}

void Spinner::step(int direction) {
    if (!isEnabled()) return;
    // Stops at the ends instead of wrapping round.
    const long long next = static_cast<long long>(position_) + static_cast<long long>(direction) * increment_;
    setPosition(static_cast<int>(std::clamp<long long>(next, min_, max_)));
    emit clicked();
}

void Spinner::showPosition() {
    if (!associate_) return;
    showing_ = true;
    associate_->setText(QString::number(position_));
    showing_ = false;
}

// A number the program writes into the bound edit becomes the position the arrows start from,
// as the edit is what the user sees.
void Spinner::adoptEditText(const QString& text) {
    if (showing_) return;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is not an integer leaves the position as it was, and a number outside the range is
    // clamped. No repaint or clicked() follows.
    if (ok) position_ = std::clamp(value, min_, max_);
}

QRect Spinner::upRect() const { return QRect(0, 0, width(), height() / 2); }

// The lower half takes the odd pixel: for a height of 21, the up half is 10 pixels tall and the
// down half 11.
QRect Spinner::downRect() const { return QRect(0, height() / 2, width(), height() - height() / 2); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto drawHalf = [&](const QRect& rect, int direction) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = rect;
        // Each half drops the focus flag, so the single focus rectangle below is drawn around the
        // whole widget.
        button.state &= ~QStyle::State_HasFocus;
        button.state |= pressed_ == direction ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = rect.adjusted(3, 2, -3, -2);
        style()->drawPrimitive(direction > 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow,
                               &painter, this);
    };
    drawHalf(upRect(), +1);
    drawHalf(downRect(), -1);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void Spinner::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(event);
    pressed_ = upRect().contains(event->position().toPoint()) ? +1 : -1;
    step(pressed_);
    repeat_.start(kRepeatDelayMs);
    update();
}

void Spinner::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressed_ = 0;
    repeat_.stop();
    update();
}

void Spinner::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: stepUp(); return;
    case Qt::Key_Down: stepDown(); return;
    default: QWidget::keyPressEvent(event);
    }
}

bool Spinner::eventFilter(QObject* watched, QEvent* event) {
    // The type comes first: while the edit is being destroyed it is no QLineEdit any more.
    if (event->type() == QEvent::KeyPress && isEnabled() && associate_ && watched == associate_.get()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Spinner::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse release, so a held press ends here. Without this, the timer
    // would start stepping again once the spinner is enabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        pressed_ = 0;
        repeat_.stop();
    }
    QWidget::changeEvent(event);
}
