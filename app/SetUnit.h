#pragma once
// The settings window. For now only the frame: shown by Settings, hidden by Cancel.
#include <QWidget>
#include <string>

class QPushButton;

class Tsetform : public QWidget {
    Q_OBJECT
public:
    explicit Tsetform(QWidget* parent = nullptr);

    // Fills the three tool-path edits.
    void setPaths(const std::string& virtualdub, const std::string& nero, const std::string& mp4box);

    QPushButton* Cancel;

public slots:
    void CancelClick();
};
