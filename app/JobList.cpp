/*
 * Wraps a single-selection list so that userSelected() comes only from the user's own changes. The
 * mouse and key handlers set byUser_ while the base class handles the event, which lets the
 * row-change hook tell user changes from the program's. reported_ stops a click that changed the
 * row from emitting twice.
 */
#include "app/JobList.h"

#include <QMouseEvent>

JobList::JobList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (byUser_ && row >= 0 && selectedLine() == row) {
            reported_ = true;
            emit userSelected();
        }
    });
}

int JobList::selectedLine() const {
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.front());
}

void JobList::appendLine(const QString& text) { addItem(text); }

void JobList::removeLine(int line) {
    // Checked before takeItem, which moves every later row up by one.
    const bool wasSelected = line == selectedLine();
    delete takeItem(line);
    if (wasSelected) {
        clearSelection();
        setCurrentRow(-1);
    }
}

void JobList::moveLine(int from, int to) {
    // Checked as in removeLine, before the move renumbers the rows.
    const bool wasSelected = from == selectedLine();
    QListWidgetItem* item = takeItem(from);
    insertItem(to, item);
    if (wasSelected) setCurrentRow(to);
}

void JobList::mousePressEvent(QMouseEvent* event) {
    byUser_ = true;
    reported_ = false;
    QListWidget::mousePressEvent(event);
    byUser_ = false;
    // A click on the line that is already current changes nothing in the view but still
    // shows that job again.
    if (!reported_ && itemAt(event->position().toPoint()) && selectedLine() >= 0) emit userSelected();
}

void JobList::keyPressEvent(QKeyEvent* event) {
    byUser_ = true;
    QListWidget::keyPressEvent(event);
    byUser_ = false;
}
