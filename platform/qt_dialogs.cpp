/*
 * Thin Qt versions of the dialog calls, all modal and parented to the active window. Message calls
 * map the message kind to a title and icon and show one box through show_box. The three file calls
 * share choose, which builds a QFileDialog with the filter list from qt_name_filters, preselects
 * the first filter and the previous name, and returns the chosen paths as local file-name bytes.
 * choose_one narrows that to one optional name, so a cancel becomes nullopt.
 */
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/errors.h"

namespace {

QString kind_title(MsgKind kind) {
    switch (kind) {
    case MsgKind::Error: return QStringLiteral("Error");
    case MsgKind::Warning: return QStringLiteral("Warning");
    case MsgKind::Information: return QStringLiteral("Information");
    }
    // Reached only for a value outside the three listed kinds; the title is then empty.
    return {};
}

QMessageBox::Icon kind_icon(MsgKind kind) {
    switch (kind) {
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Information: return QMessageBox::Information;
    }
    // As with the title, an unlisted kind gets a box without an icon.
    return QMessageBox::NoIcon;
}

// exec blocks in a local event loop until the box is closed; the button pressed is not reported.
void show_box(QMessageBox::Icon icon, const QString& title, const std::string& text, QMessageBox::StandardButton button) {
    QMessageBox box(icon, title, QString::fromStdString(text), button, QApplication::activeWindow());
    box.exec();
}

// Returns an empty vector on cancel. Otherwise it returns every selected file, which is more than
// one only in ExistingFiles mode.
std::vector<std::string> choose(QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode,
                                const std::vector<FileFilter>& filters, const std::string& last) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    // Saving over a file asks nothing.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList names = qt_name_filters(filters);
    dialog.setNameFilters(names);
    // With no filters nothing is preselected, and the dialog lists every file.
    if (!names.isEmpty()) dialog.selectNameFilter(names.front());
    // decodeName turns the stored local 8-bit name into a QString. encodeName below turns each
    // selection back, so a name that is not valid UTF-8 survives the round trip.
    if (!last.empty()) dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(last)));
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(QFile::encodeName(file).toStdString());
    return chosen;
}

std::optional<std::string> choose_one(QFileDialog::AcceptMode mode, const std::vector<FileFilter>& filters,
                                      const std::string& last) {
    // The chosen file need not exist.
    const auto chosen = choose(mode, QFileDialog::AnyFile, filters, last);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

} // namespace

// Example: {"AVI files", {"*.avi"}} gives "AVI files (*.avi)". {"Any files (*.*)", {"*.*"}} first
// becomes "Any files (*)" with list "(*)". Since it already ends with that list, it is kept as is
// and not doubled.
QStringList qt_name_filters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const std::string& pattern : filter.patterns)
            patterns << (pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(pattern));
        QString description = QString::fromStdString(filter.description);
        // The description is rewritten the same way, so that its own parenthesised list can equal
        // the one built from the patterns.
        description.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        const QString list = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        // "Any files (*.*)" names its pattern already; Qt reads the last parentheses.
        out << (description.endsWith(list) ? description : description + QLatin1Char(' ') + list);
    }
    return out;
}

bool QtDialogs::question(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // No is the default, so pressing Enter without choosing declines.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::message(MsgKind kind, const std::string& text, MsgButton button) {
    // Only Yes is mapped; every other MsgButton shows an OK button.
    show_box(kind_icon(kind), kind_title(kind), text, button == MsgButton::Yes ? QMessageBox::Yes : QMessageBox::Ok);
}

void QtDialogs::default_error(const std::string& text) {
    // The title is the application's display name rather than a kind title, and the text goes
    // through default_error_text first.
    show_box(QMessageBox::Critical, QApplication::applicationDisplayName(), default_error_text(text), QMessageBox::Ok);
}

std::optional<std::string> QtDialogs::open_file(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose_one(QFileDialog::AcceptOpen, filters, last);
}

std::vector<std::string> QtDialogs::open_files(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose(QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, filters, last);
}

std::optional<std::string> QtDialogs::save_file(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose_one(QFileDialog::AcceptSave, filters, last);
}
