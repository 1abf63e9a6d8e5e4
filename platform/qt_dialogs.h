#pragma once
// Real message boxes and file choosers.
#include <QString>
#include <QStringList>

#include "platform/dialogs.h"

class QtDialogs : public Dialogs {
public:
    void message(MsgKind kind, const std::string& text, MsgButton button) override;
    bool question(const std::string& text) override;
    void default_error(const std::string& text) override;
    std::optional<std::string> open_file(const std::vector<FileFilter>& filters, const std::string& last) override;
    std::vector<std::string> open_files(const std::vector<FileFilter>& filters, const std::string& last) override;
    std::optional<std::string> save_file(const std::vector<FileFilter>& filters, const std::string& last) override;
};

// A chooser's filter list the way Qt spells it: "AVI files (*.avi)". Windows' "*.*" matches
// every file, also one without a dot; on Linux that is "*".
QStringList qt_name_filters(const std::vector<FileFilter>& filters);
