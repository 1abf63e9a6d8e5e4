#pragma once
// A captioned group of radio items with one selected index. The program may set the index;
// clicked() then follows only when another item becomes selected, as if the user had clicked.
#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;
    // Above the last item selects the last; below 0 selects none and runs nothing.
    void setItemIndex(int index);

    QRadioButton* item(int index) const { return items_.value(index); }
    int count() const { return static_cast<int>(items_.size()); }

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void select(int index);
    void layoutItems();
    void updateTabStop();

    QButtonGroup* group_;
    QList<QRadioButton*> items_;
};
