#pragma once
// The settings window: the paths of the three tools, and storing the main window's presets as
// the defaults for the next start. Shown without being modal, hidden (never destroyed) by Ok,
// Cancel and the close box.
#include <QWidget>
#include <string>

#include "platform/dialogs.h"
#include "settings/presets_writer.h"
#include "settings/tool_paths.h"

class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;

// What the settings window needs from the main window, which owns the store, the program
// folder and the tool-path fields.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    virtual std::string program_folder() const = 0; // appdir
    virtual ToolPaths tool_paths() const = 0;       // virtualdubpath, neropath, mp4boxpath
    virtual void set_tool_paths(const ToolPaths& paths) = 0;
    virtual ShownPresets shown_presets() const = 0; // what the preset controls show now
    virtual SettingsStore& settings_store() = 0;    // the store behind rendavo.ini
    virtual Dialogs& dialogs() = 0;                 // choosers and the default error box
};

class Tsetform : public QWidget {
    Q_OBJECT
public:
    explicit Tsetform(QWidget* parent = nullptr);

    // The main window; Ok, the choosers and the presets button do nothing without one.
    void setHost(SettingsHost* host) { host_ = host; }

    // Fills the three path edits (the main window's Settings button).
    void setPaths(const std::string& virtualdub, const std::string& nero, const std::string& mp4box);

    // The choosers' filters: one entry each, whose patterns are exact file names.
    static std::vector<FileFilter> virtualDubFilters();
    static std::vector<FileFilter> neroFilters();
    static std::vector<FileFilter> mp4BoxFilters();

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QPushButton* Button5;
    QLabel* Label3;
    QLineEdit* Edit3;
    QPushButton* Button6;
    QPushButton* Button4;
    QPushButton* Button2;
    QPushButton* Button3;

public slots:
    void Button1Click();
    void Button5Click();
    void Button6Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(QLineEdit* edit, const std::vector<FileFilter>& filters, std::string& last);

    SettingsHost* host_ = nullptr;
    std::string lastVirtualDub_;
    std::string lastNero_;
    std::string lastMP4Box_;
    bool placed_ = false;
};
