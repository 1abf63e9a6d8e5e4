#pragma once
// The about window: name, version and credits. Hidden, never destroyed, when closed.
#include <QWidget>

class QLabel;
class QFrame;
class QPushButton;

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Button1;

public slots:
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
};
