#pragma once
// An up-down arrow pair with a position inside a range, optionally shown in a bound edit.
// It stays a widget of its own beside the edit, so both keep their own places.
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLineEdit;

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

    void setRange(int min, int max);
    void setIncrement(int step) { increment_ = step; }
    int min() const { return min_; }
    int max() const { return max_; }
    int increment() const { return increment_; }

    int position() const { return position_; }
    // Brings the value into the range and shows it in the bound edit; clicked() is not
    // emitted, as only the user's arrows make a click.
    void setPosition(int value);

    // The edit that shows the position; the up and down keys step the spinner while it has
    // the keyboard focus.
    void setAssociate(QLineEdit* edit);

    // One arrow click: a step toward the end, stopping there, then clicked().
    void stepUp() { step(+1); }
    void stepDown() { step(-1); }

    QSize sizeHint() const override { return {15, 21}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void step(int direction);
    void showPosition();
    QRect upRect() const;
    QRect downRect() const;

    int min_ = 0;
    int max_ = 100;
    int increment_ = 1;
    int position_ = 0;
    void adoptEditText(const QString& text);

    int pressed_ = 0; // +1 up arrow held, -1 down arrow held
    bool showing_ = false;
    QTimer repeat_;
    QPointer<QLineEdit> associate_;
};
