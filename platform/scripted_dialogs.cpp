/*
 * Test versions of the dialog calls. Each call appends a Shown record first, so a test can check
 * the order and contents of everything the code under test showed. Questions take their reply from
 * replies. Single-file choosers share choose and pop from answers, and open_files pops from
 * multiAnswers. A queue that is empty answers a cancel, except for questions.
 */
#include "platform/scripted_dialogs.h"

#include "platform/errors.h"

void ScriptedDialogs::message(MsgKind kind, const std::string& text, MsgButton button) {
    shown.push_back({Kind::Message, kind, text, button, {}, {}});
}

bool ScriptedDialogs::question(const std::string& text) {
    // A question has no kind or button of its own; Warning and Yes only fill the record's fields.
    shown.push_back({Kind::Question, MsgKind::Warning, text, MsgButton::Yes, {}, {}});
    // Running out of scripted replies counts as Yes, so a test that prepares none still goes down
    // the confirming path.
    if (replies.empty()) return true;
    const bool yes = replies.front();
    replies.pop_front();
    return yes;
}

void ScriptedDialogs::default_error(const std::string& text) {
    shown.push_back({Kind::DefaultError, MsgKind::Error, default_error_text(text), MsgButton::Ok, {}, {}});
}

std::optional<std::string> ScriptedDialogs::open_file(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose(Kind::OpenFile, filters, last);
}

std::vector<std::string> ScriptedDialogs::open_files(const std::vector<FileFilter>& filters, const std::string& last) {
    shown.push_back({Kind::OpenFiles, MsgKind::Information, {}, MsgButton::Ok, filters, last});
    // Moving out of the front before pop_front hands the prepared vector over without copying it.
    if (multiAnswers.empty()) return {};
    auto choice = std::move(multiAnswers.front());
    multiAnswers.pop_front();
    return choice;
}

std::optional<std::string> ScriptedDialogs::save_file(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose(Kind::SaveFile, filters, last);
}

std::optional<std::string> ScriptedDialogs::choose(Kind kind, const std::vector<FileFilter>& filters,
                                                   const std::string& last) {
    shown.push_back({kind, MsgKind::Information, {}, MsgButton::Ok, filters, last});
    // A queued nullopt and an empty queue both cancel; the difference is that the first consumes
    // an entry.
    if (answers.empty()) return std::nullopt;
    auto choice = std::move(answers.front());
    answers.pop_front();
    return choice;
}
