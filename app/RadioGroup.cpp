#include "app/RadioGroup.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>

namespace {
// Room for the caption above the items, and a small margin below them.
constexpr int kTopMargin = 14;
constexpr int kBottomMargin = 4;
constexpr int kLeftMargin = 8;
} // namespace

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    setAccessibleName(caption);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
        button->installEventFilter(this);
        items_ << button;
    }
    connect(group_, &QButtonGroup::idClicked, this, [this] {
        updateTabStop();
        emit clicked();
    });
    updateTabStop();
    layoutItems();
}

int RadioGroup::itemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (items_.isEmpty()) return;
    if (index >= count()) index = count() - 1;
    if (index < 0) {
        if (QAbstractButton* checked = group_->checkedButton()) {
            // An exclusive group refuses to uncheck its last checked button.
            group_->setExclusive(false);
            checked->setChecked(false);
            group_->setExclusive(true);
        }
        updateTabStop();
        return;
    }
    if (index == itemIndex()) return;
    items_[index]->setChecked(true);
    updateTabStop();
    emit clicked();
}

void RadioGroup::select(int index) {
    if (index < 0 || index >= count()) return;
    items_[index]->setFocus(Qt::OtherFocusReason);
    if (index != itemIndex()) {
        items_[index]->setChecked(true);
        updateTabStop();
    }
    emit clicked();
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    layoutItems();
}

// The items share the height below the caption evenly, each on a row of its own, so that a
// value edit placed beside an item lines up with it.
void RadioGroup::layoutItems() {
    if (items_.isEmpty()) return;
    const int rowHeight = (height() - kTopMargin - kBottomMargin) / count();
    for (int i = 0; i < count(); ++i) {
        QRadioButton* button = items_[i];
        const int w = std::min(button->sizeHint().width(), width() - kLeftMargin - 2);
        const int h = button->sizeHint().height();
        button->setGeometry(kLeftMargin, kTopMargin + i * rowHeight + (rowHeight - h) / 2, w, h);
    }
}

// Like a native radio group, the keyboard reaches the group through its selected item only;
// the arrow keys move between the items.
void RadioGroup::updateTabStop() {
    const int selected = itemIndex();
    for (int i = 0; i < count(); ++i)
        items_[i]->setFocusPolicy(i == selected || (selected < 0 && i == 0) ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int at = static_cast<int>(items_.indexOf(static_cast<QRadioButton*>(watched)));
        if (at >= 0) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                select(at - 1);
                return true;
            case Qt::Key_Down:
            case Qt::Key_Right:
                select(at + 1);
                return true;
            default: break;
            }
        }
    }
    return QGroupBox::eventFilter(watched, event);
}
