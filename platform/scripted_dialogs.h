#pragma once
// Dialogs for tests: every box and chooser is recorded, and the choosers answer from a list
// prepared by the test (an empty list answers "cancelled").
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Message, Question, DefaultError, OpenFile, OpenFiles, SaveFile };

    struct Shown {
        Kind kind;
        MsgKind msgKind = MsgKind::Error; // for Message
        std::string text;                 // the box's text as the user reads it
        MsgButton button = MsgButton::Ok; // for Message
        std::vector<FileFilter> filters;  // for the choosers
        std::string last;                 // the name a chooser proposed
    };

    void message(MsgKind kind, const std::string& text, MsgButton button) override;
    bool question(const std::string& text) override;
    void default_error(const std::string& text) override;
    std::optional<std::string> open_file(const std::vector<FileFilter>& filters, const std::string& last) override;
    std::vector<std::string> open_files(const std::vector<FileFilter>& filters, const std::string& last) override;
    std::optional<std::string> save_file(const std::vector<FileFilter>& filters, const std::string& last) override;

    // The next chooser's answer; nullopt is a cancel.
    void answer(std::optional<std::string> choice) { answers.push_back(std::move(choice)); }

    std::vector<Shown> shown;
    std::deque<std::optional<std::string>> answers;
    // The multiple chooser's next answers; an empty one (or none left) is a cancel.
    std::deque<std::vector<std::string>> multiAnswers;
    // The answers to the next questions; Yes when none is left.
    std::deque<bool> replies;

private:
    std::optional<std::string> choose(Kind kind, const std::vector<FileFilter>& filters, const std::string& last);
};
