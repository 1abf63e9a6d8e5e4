#pragma once
// Message boxes and file choosers. The Qt implementation shows real dialogs; tests use a
// scripted one that records every box and answers from a prepared list.
#include <optional>
#include <string>
#include <vector>

enum class MsgKind { Error, Warning, Information };
enum class MsgButton { Ok, Yes };

// One entry of a chooser's filter list: "AVI files" with the patterns "*.avi".
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box titled and marked by its kind ("Error", "Warning", "Information").
    virtual void message(MsgKind kind, const std::string& text, MsgButton button) = 0;
    // A question with the buttons Yes and No, titled "Confirm"; true for Yes.
    virtual bool question(const std::string& text) = 0;
    // The framework's default error box: default_error_text(text), the application's title,
    // the error icon, OK.
    virtual void default_error(const std::string& text) = 0;
    // A file chooser opened with `filters` (the first one selected) and `last` as the proposed
    // name; nullopt when the user cancels.
    virtual std::optional<std::string> open_file(const std::vector<FileFilter>& filters, const std::string& last) = 0;
    // The same chooser taking one or more existing files; empty when the user cancels.
    virtual std::vector<std::string> open_files(const std::vector<FileFilter>& filters, const std::string& last) = 0;
    virtual std::optional<std::string> save_file(const std::vector<FileFilter>& filters, const std::string& last) = 0;
};
