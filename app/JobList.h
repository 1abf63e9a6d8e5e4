#pragma once
// The job list. userSelected() fires when the user picks a line with the mouse or the keyboard,
// never when the program adds or removes lines.
#include <QListWidget>

class JobList : public QListWidget {
    Q_OBJECT
public:
    explicit JobList(QWidget* parent = nullptr);

    // The selected line, or -1.
    int selectedLine() const;
    void appendLine(const QString& text);
    // Removes a line; when it was the selected one, no line is selected afterwards.
    void removeLine(int line);
    // Moves a line, keeping it selected when it was.
    void moveLine(int from, int to);

signals:
    void userSelected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool byUser_ = false;
    bool reported_ = false;
};
