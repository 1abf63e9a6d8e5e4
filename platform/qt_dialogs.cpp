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
    return {};
}

QMessageBox::Icon kind_icon(MsgKind kind) {
    switch (kind) {
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

void show_box(QMessageBox::Icon icon, const QString& title, const std::string& text, QMessageBox::StandardButton button) {
    QMessageBox box(icon, title, QString::fromStdString(text), button, QApplication::activeWindow());
    box.exec();
}

std::optional<std::string> choose(QFileDialog::AcceptMode mode, const std::vector<FileFilter>& filters,
                                  const std::string& last) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(mode);
    // The chosen file need not exist, and saving over one asks nothing.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList names = qt_name_filters(filters);
    dialog.setNameFilters(names);
    if (!names.isEmpty()) dialog.selectNameFilter(names.front());
    if (!last.empty()) dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(last)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

} // namespace

QStringList qt_name_filters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const std::string& pattern : filter.patterns)
            patterns << (pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(pattern));
        QString description = QString::fromStdString(filter.description);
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
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::message(MsgKind kind, const std::string& text, MsgButton button) {
    show_box(kind_icon(kind), kind_title(kind), text, button == MsgButton::Yes ? QMessageBox::Yes : QMessageBox::Ok);
}

void QtDialogs::default_error(const std::string& text) {
    show_box(QMessageBox::Critical, QApplication::applicationDisplayName(), default_error_text(text), QMessageBox::Ok);
}

std::optional<std::string> QtDialogs::open_file(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose(QFileDialog::AcceptOpen, filters, last);
}

std::optional<std::string> QtDialogs::save_file(const std::vector<FileFilter>& filters, const std::string& last) {
    return choose(QFileDialog::AcceptSave, filters, last);
}
