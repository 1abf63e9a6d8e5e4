/*
 * Builds the settings window at fixed pixel positions: three path edits, each with a chooser
 * button, plus buttons for saving the presets as defaults, Ok and Cancel. Every action that
 * touches files goes through the SettingsHost given to setHost; with none set, the choosers, Ok
 * and the presets button return at once. Ok writes the edited paths to the store and hands the
 * paths that were written back to the host. The window is only ever hidden, so its edits and its
 * last chosen names last between showings.
 */
#include "app/SetUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/window_style.h"
#include "platform/errors.h"
#include "settings/store.h"

namespace {

// A frame of 4 pixels on each side and a title bar of 19 around the outer 448 x 218.
constexpr QSize kClientSize{440, 191};

QString qt(const std::string& text) { return QString::fromStdString(text); }
std::string plain(const QString& text) { return text.toStdString(); }

// The label's caption becomes the accessible name, so a screen reader names the edit the way the
// label does.
QLineEdit* pathEdit(QWidget* parent, const char* name, const QString& caption, int top) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(16, top, 377, 21);
    edit->setAccessibleName(caption);
    return edit;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    // A plain window has no default button: Enter and Escape press nothing.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// The Qt::Window flag makes this a top-level window even when it has a parent.
Tsetform::Tsetform(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("setform"));
    setWindowTitle(QStringLiteral("Settings"));
    setFont(windowFont());
    setFixedSize(kClientSize);
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = placeLabel(this, QStringLiteral("Label1"), QStringLiteral("Path to VirtualDub.exe:"), 16, 16, false);
    Edit1 = pathEdit(this, "Edit1", Label1->text(), 32);
    Button1 = button(this, "Button1", QStringLiteral("..."), {400, 30, 25, 25});
    Label2 = placeLabel(this, QStringLiteral("Label2"), QStringLiteral("Path to NeroAACEnc.exe:"), 16, 56, false);
    Edit2 = pathEdit(this, "Edit2", Label2->text(), 72);
    Button5 = button(this, "Button5", QStringLiteral("..."), {400, 69, 25, 25});
    Label3 = placeLabel(this, QStringLiteral("Label3"), QStringLiteral("Path to MP4Box.exe:"), 16, 96, false);
    Edit3 = pathEdit(this, "Edit3", Label3->text(), 112);
    Button6 = button(this, "Button6", QStringLiteral("..."), {400, 109, 25, 25});
    Button4 = button(this, "Button4", QStringLiteral("Save audio and video presets as default"), {16, 152, 233, 25});
    Button2 = button(this, "Button2", QStringLiteral("Ok"), {264, 152, 75, 25});
    Button3 = button(this, "Button3", QStringLiteral("Cancel"), {352, 152, 75, 25});

    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Label3->setBuddy(Edit3);
    Button1->setAccessibleName(QStringLiteral("Choose VirtualDub.exe"));
    Button5->setAccessibleName(QStringLiteral("Choose NeroAACEnc.exe"));
    Button6->setAccessibleName(QStringLiteral("Choose MP4Box.exe"));

    // Each pair links one widget to the next. The order runs from the first path row to Ok, Cancel
    // and the presets button, then through the second and third path rows.
    QWidget* order[] = {Edit1, Button1, Button2, Button3, Button4, Edit2, Button5, Edit3, Button6};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(Button1, &QPushButton::clicked, this, &Tsetform::Button1Click);
    connect(Button5, &QPushButton::clicked, this, &Tsetform::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &Tsetform::Button6Click);
    connect(Button2, &QPushButton::clicked, this, &Tsetform::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tsetform::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tsetform::Button4Click);
}

std::vector<FileFilter> Tsetform::virtualDubFilters() { return {{"VirtualDub.exe", {"VirtualDub.exe"}}}; }

std::vector<FileFilter> Tsetform::neroFilters() {
    return {{"NeroAACEnc.exe", {"NeroAACEnc.exe", "NeroAACEnc_SSE2.exe"}}};
}

std::vector<FileFilter> Tsetform::mp4BoxFilters() { return {{"MP4Box.exe", {"MP4Box.exe"}}}; }

void Tsetform::setPaths(const std::string& virtualdub, const std::string& nero, const std::string& mp4box) {
    Edit1->setText(qt(virtualdub));
    Edit2->setText(qt(nero));
    Edit3->setText(qt(mp4box));
}

// The chooser starts from the name last chosen for this tool. Cancelling leaves both the edit and
// that name as they were.
void Tsetform::choose(QLineEdit* edit, const std::vector<FileFilter>& filters, std::string& last) {
    if (!host_) return;
    if (auto chosen = host_->dialogs().open_file(filters, last)) {
        last = *chosen;
        edit->setText(qt(*chosen));
    }
}

void Tsetform::Button1Click() { choose(Edit1, virtualDubFilters(), lastVirtualDub_); }
void Tsetform::Button5Click() { choose(Edit2, neroFilters(), lastNero_); }
void Tsetform::Button6Click() { choose(Edit3, mp4BoxFilters(), lastMP4Box_); }

void Tsetform::Button2Click() {
    if (!host_) return;
    const ToolPaths entered{plain(Edit1->text()), plain(Edit2->text()), plain(Edit3->text())};
    // Starts from the host's current paths so that WriteToolPaths, which updates this copy, leaves
    // any tool it did not write with its old path.
    ToolPaths fields = host_->tool_paths();
    try {
        WriteToolPaths(host_->settings_store(), host_->program_folder(), entered, fields);
    } catch (const RendavoError& e) {
        // The tools written before the failure keep their new paths; the window stays open.
        host_->set_tool_paths(fields);
        host_->dialogs().default_error(e.what());
        return;
    }
    // On success the host takes all the written paths, and the window hides.
    host_->set_tool_paths(fields);
    hide();
}

void Tsetform::Button3Click() { hide(); }

void Tsetform::Button4Click() {
    if (!host_) return;
    try {
        // Stores what the main window's preset controls show now. The window stays open whether or
        // not this fails.
        WritePresets(host_->settings_store(), host_->program_folder(), host_->shown_presets());
    } catch (const RendavoError& e) {
        host_->dialogs().default_error(e.what());
    }
}

void Tsetform::showEvent(QShowEvent* event) {
    // Centred on the first showing only; later showings keep the window wherever the user moved
    // it.
    if (!placed_) {
        centreOnScreen(this);
        placed_ = true;
    }
    QWidget::showEvent(event);
}
