/*
 * Builds the main window, where the user makes conversion jobs from the file and preset controls,
 * keeps them in a queue and runs them. The queue model is the one source of the job list: each
 * change arrives through queueChanged, which saves the queue file and copies the change into the
 * list's lines, icons and tooltips. The runner reads the same queue and reports back through
 * run_progress and run_ended. These drive the progress bar, the window title, the end messages and
 * the Start, Abort and Delete buttons. Settings loading and the settings window reach the controls
 * and tool paths through the snake_case members.
 */
#include "app/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/JobList.h"
#include "app/RadioGroup.h"
#include "app/SetUnit.h"
#include "app/Spinner.h"
#include "app/aboutUnit.h"
#include "app/window_style.h"
#include "jobs/output_name.h"
#include "jobs/queue.h"
#include "jobs/queue_file.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "runner/job_log.h"
#include "text/text.h"

namespace {

std::string textOf(const QLineEdit* edit) { return edit->text().toStdString(); }

void setText(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

QLineEdit* placeEdit(QWidget* parent, const QString& name, const QString& text, QRect place,
                     const QString& accessibleName, bool readOnly) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->setReadOnly(readOnly);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QPushButton* placeButton(QWidget* parent, const QString& name, const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAccessibleName(caption);
    return button;
}

// The range is set before the position, so the start value is clamped to the final range. Nothing
// is shown yet, because no edit is bound until setAssociate.
Spinner* placeSpinner(QWidget* parent, const QString& name, QRect place, int min, int max, int step, int position,
                      const QString& accessibleName) {
    auto* spinner = new Spinner(parent);
    spinner->setObjectName(name);
    spinner->setGeometry(place);
    spinner->setRange(min, max);
    spinner->setIncrement(step);
    spinner->setPosition(position);
    spinner->setAccessibleName(accessibleName);
    return spinner;
}

QCheckBox* placeCheckBox(QWidget* parent, const QString& name, const QString& caption, QRect place, bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    box->setChecked(checked);
    return box;
}

// setItemIndex may emit clicked() here, but nothing is connected yet. createControls calls the
// RadioGroupNClick handlers itself afterwards.
RadioGroup* placeRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QStringList& items,
                            QRect place, int selected) {
    auto* group = new RadioGroup(caption, items, parent);
    group->setObjectName(name);
    group->setFont(boldFont());
    group->setGeometry(place);
    group->setItemIndex(selected);
    return group;
}

// Also serves as the end of the title while a run shows its percentage, and as the whole title
// again once the run ends.
const QString kCaption = QStringLiteral("Rendavo v.0.1.3");

// Small round marks, drawn here so that they look the same under every style.
QIcon statusIcon(JobState state) {
    // Queued and Done share the grey ring; only running, failed and aborted jobs have marks of
    // their own.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case JobState::Running:
        painter.setBrush(QColor(0x2a, 0x7a, 0xd5));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF({QPointF(2, 1), QPointF(11, 6), QPointF(2, 11)}));
        break;
    case JobState::Failed:
        painter.setPen(QPen(QColor(0xc8, 0x1e, 0x1e), 2.2));
        painter.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
        break;
    case JobState::Aborted:
        painter.setBrush(QColor(0xd0, 0x90, 0x10));
        painter.setPen(Qt::NoPen);
        painter.drawRect(QRectF(2.5, 2.5, 7, 7));
        break;
    case JobState::Queued:
    case JobState::Done:
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.4));
        painter.drawEllipse(QRectF(2.5, 2.5, 7, 7));
        break;
    }
    return QIcon(pixmap);
}

// The local files a drag carries; none when it carries anything else.
std::vector<std::string> draggedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) return files;
    // Non-local URLs are skipped. Local names are converted to the platform's file-name encoding
    // before they become std::string.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return files;
}

} // namespace

// Keeps the separator only if it is a single printable ASCII character. A multi-character
// separator, a space, a control character or a non-ASCII character all fall back to '.'.
char systemDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1 && point.front().unicode() > ' ' && point.front().unicode() < 0x7f)
        return static_cast<char>(point.front().unicode());
    return '.';
}

TForm1::TForm1(Dialogs& dialogs, SystemShutdown& shutdown, std::string programFolder, char decimalSeparator,
               QWidget* parent)
    : QWidget(parent), appdir(std::move(programFolder)), dialogs_(dialogs), shutdown_(shutdown),
      runner_(queue, *this, launcher_, *this, program_script_writers()), decimalSeparator_(decimalSeparator) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    queue.observe([this](const QueueModel::Event& event) { queueChanged(event); });
    setFont(windowFont());
    resize(mainClientSize());
    setAcceptDrops(true);
    createControls();
    setFocusOrder();
    // Runs last, because loading the settings is handed this window, whose controls must already
    // exist.
    FormCreate();
}

void TForm1::createControls() {
    GroupBox1 = new QGroupBox(QStringLiteral("File"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 513, 97);
    Label1 = placeLabel(GroupBox1, QStringLiteral("Label1"), QStringLiteral("Input file:"), 21, 29, true);
    Edit1 = placeEdit(GroupBox1, QStringLiteral("Edit1"), {}, {97, 27, 368, 21}, Label1->text(), false);
    Button1 = placeButton(GroupBox1, QStringLiteral("Button1"), QStringLiteral("..."), {472, 25, 25, 25});
    Button1->setAccessibleDescription(QStringLiteral("Choose the input file"));
    Label2 = placeLabel(GroupBox1, QStringLiteral("Label2"), QStringLiteral("Output file:"), 21, 61, true);
    Edit2 = placeEdit(GroupBox1, QStringLiteral("Edit2"), {}, {97, 59, 368, 21}, Label2->text(), false);
    Button2 = placeButton(GroupBox1, QStringLiteral("Button2"), QStringLiteral("..."), {472, 57, 25, 25});
    Button2->setAccessibleDescription(QStringLiteral("Choose the output file"));
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    // The name boxes would take a dropped file as text; files dropped on them go to the window.
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);

    GroupBox2 = new QGroupBox(QStringLiteral("Video presets"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 112, 513, 97);
    // The groups come first so that the value edits lying on them stay on top.
    RadioGroup1 = placeRadioGroup(GroupBox2, QStringLiteral("RadioGroup1"), QStringLiteral("Height of frame:"),
                                  {QStringLiteral("Automatic"), QStringLiteral("Pixels:")}, {195, 18, 142, 65}, 0);
    RadioGroup3 = placeRadioGroup(GroupBox2, QStringLiteral("RadioGroup3"), QStringLiteral("Frame rate:"),
                                  {QStringLiteral("No change"), QStringLiteral("Covert to (fps):")},
                                  {344, 18, 161, 65}, 0);
    Label3 = placeLabel(GroupBox2, QStringLiteral("Label3"), QStringLiteral("Average bitrate:"), 20, 32, true);
    Edit3 = placeEdit(GroupBox2, QStringLiteral("Edit3"), QStringLiteral("176"), {120, 28, 33, 21}, Label3->text(),
                      false);
    Label4 = placeLabel(GroupBox2, QStringLiteral("Label4"), QStringLiteral("kbps"), 160, 32, true);
    Label5 = placeLabel(GroupBox2, QStringLiteral("Label5"), QStringLiteral("Width of frame:"), 20, 59, true);
    Edit4 = placeEdit(GroupBox2, QStringLiteral("Edit4"), {}, {120, 56, 33, 21}, Label5->text(), true);
    UpDown1 = placeSpinner(GroupBox2, QStringLiteral("UpDown1"), {153, 56, 15, 21}, 32, 1280, 16, 320, Label5->text());
    // Binding fills Edit4 with the spinner's 320. Edit4 is read-only, so the user changes it only
    // through the arrows and the up and down keys.
    UpDown1->setAssociate(Edit4);
    Edit5 = placeEdit(GroupBox2, QStringLiteral("Edit5"), {}, {280, 55, 35, 21}, QStringLiteral("Pixels:"), true);
    UpDown2 =
        placeSpinner(GroupBox2, QStringLiteral("UpDown2"), {315, 55, 15, 21}, 32, 1280, 16, 240, QStringLiteral("Pixels:"));
    UpDown2->setAssociate(Edit5);
    Edit8 = placeEdit(GroupBox2, QStringLiteral("Edit8"), QStringLiteral("19"), {464, 56, 25, 21},
                      QStringLiteral("Covert to (fps):"), false);
    Label3->setBuddy(Edit3);
    Label5->setBuddy(Edit4);

    GroupBox3 = new QGroupBox(QStringLiteral("Audio presets"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(8, 216, 401, 113);
    RadioGroup2 = placeRadioGroup(GroupBox3, QStringLiteral("RadioGroup2"), QStringLiteral("Quality mode:"),
                                  {QStringLiteral("Bitrate (kbps):"), QStringLiteral("Quality:")}, {8, 21, 177, 78}, 1);
    Edit6 = placeEdit(GroupBox3, QStringLiteral("Edit6"), {}, {123, 37, 33, 21}, QStringLiteral("Bitrate (kbps):"), true);
    UpDown3 = placeSpinner(GroupBox3, QStringLiteral("UpDown3"), {156, 37, 15, 21}, 16, 320, 16, 64,
                           QStringLiteral("Bitrate (kbps):"));
    UpDown3->setAssociate(Edit6);
    CheckBox2 = placeCheckBox(GroupBox3, QStringLiteral("CheckBox2"), QStringLiteral("2-pass mode"), {200, 32, 97, 17},
                              false);
    Edit7 = placeEdit(GroupBox3, QStringLiteral("Edit7"), {}, {123, 66, 33, 21}, QStringLiteral("Quality:"), true);
    UpDown4 = placeSpinner(GroupBox3, QStringLiteral("UpDown4"), {156, 65, 15, 21}, 1, 10, 1, 2, QStringLiteral("Quality:"));
    // The quality spinner has no bound edit. Edit7 shows text formatted from the position and is
    // rewritten by UpDown4Click and ListBox1Click.
    setText(Edit7, quality_text(UpDown4->position(), decimalSeparator_));

    Button3 = placeButton(this, QStringLiteral("Button3"), QStringLiteral("Start"), {416, 224, 105, 25});
    Button7 = placeButton(this, QStringLiteral("Button7"), QStringLiteral("Abort"), {416, 256, 105, 25});
    Button8 = placeButton(this, QStringLiteral("Button8"), QStringLiteral("Settings"), {416, 288, 105, 25});
    Button4 = placeButton(this, QStringLiteral("Button4"), QStringLiteral("About"), {416, 320, 105, 25});
    Label6 = placeLabel(this, QStringLiteral("Label6"), QStringLiteral("Job list:"), 8, 336, true);
    ListBox1 = new JobList(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 352, 401, 105);
    ListBox1->setAccessibleName(Label6->text());
    Label6->setBuddy(ListBox1);
    Button5 = placeButton(this, QStringLiteral("Button5"), QStringLiteral("Add"), {416, 352, 105, 25});
    Button6 = placeButton(this, QStringLiteral("Button6"), QStringLiteral("Delete"), {416, 384, 105, 25});
    CheckBox1 = placeCheckBox(this, QStringLiteral("CheckBox1"), QStringLiteral("shutdown computer when finish"),
                              {8, 464, 185, 17}, false);
    CheckBox3 = placeCheckBox(this, QStringLiteral("CheckBox3"), QStringLiteral("Delete intermediate files (rdvo folder)"),
                              {202, 464, 215, 17}, true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(416, 416, 105, 14);
    // Counts in thousandths: showProgress turns a job fraction of 0.4567 into 456.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress of the running job"));
    ProgressBar1->hide();
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setGeometry(416, 432, 105, 28);
    Label7->setWordWrap(true);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label7->hide();
    // Tools report at most ten times a second and some steps rarely: the time left is
    // refreshed on a clock of its own.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(400);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        // Polls the runner between its own reports. A tick while the runner is idle or has no job
        // does nothing.
        if (runner_.active() && runner_.has_job()) showProgress(runner_.progress());
    });
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this, &TForm1::ListBox1ContextMenu);

    // Start, Abort and Delete stay disabled until jobAdded or a run enables them.
    Button3->setEnabled(false);
    Button7->setEnabled(false);
    Button6->setEnabled(false);
    // The start selections put the dependent controls into their start states.
    RadioGroup1Click();
    RadioGroup2Click();
    RadioGroup3Click();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(RadioGroup1, &RadioGroup::clicked, this, &TForm1::RadioGroup1Click);
    connect(RadioGroup2, &RadioGroup::clicked, this, &TForm1::RadioGroup2Click);
    connect(RadioGroup3, &RadioGroup::clicked, this, &TForm1::RadioGroup3Click);
    connect(UpDown4, &Spinner::clicked, this, &TForm1::UpDown4Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    // Only the user's picks load a job back into the controls; lines that the queue adds, moves or
    // removes do not.
    connect(ListBox1, &JobList::userSelected, this, &TForm1::ListBox1Click);
}

void TForm1::setFocusOrder() {
    const std::vector<QWidget*> order = {
        Edit1,     Edit2,   Button1, Button2,                                                        //
        UpDown1,   Edit3,   Edit4,   RadioGroup1->item(0), RadioGroup1->item(1), Edit5, UpDown2,     //
        RadioGroup3->item(0), RadioGroup3->item(1), Edit8,                                          //
        Button3,   ListBox1, Button5, Button6, CheckBox1, Button7, Button8,                          //
        RadioGroup2->item(0), RadioGroup2->item(1), Edit6, UpDown3, CheckBox2, Edit7, UpDown4,       //
        Button4,   CheckBox3,
    };
    // The radio items are chained one by one, but RadioGroup gives a tab stop only to the selected
    // item, so Tab enters each group once.
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

std::vector<FileFilter> TForm1::openDialogFilters() {
    return {{"All supported files", {"*.avi", "*.mpg"}},
            {"AVI files", {"*.avi"}},
            {"MPG files", {"*.mpg"}},
            {"Any files (*.*)", {"*.*"}}};
}

std::vector<FileFilter> TForm1::saveDialogFilters() { return {{"MP4 files", {"*.mp4"}}, {"Any files (*.*)", {"*.*"}}}; }

// Only RendavoError is turned into the error box; any other exception leaves the handler.
void TForm1::guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const RendavoError& error) {
        dialogs_.default_error(error.what());
    }
}

void TForm1::FormCreate() {
    const LoadedSettings loaded = LoadSettingsAtStart(appdir, settings, *this, decimalSeparator_);
    set_tool_paths(loaded.paths);
    // The notices are shown after the tool paths are in place.
    ShowNotices(loaded.notices, dialogs_);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (runner_.active()) {
        // Declining keeps the window open and the run going. Accepting ends the run before the
        // window closes.
        if (!dialogs_.question("A conversion is running. Stop it and quit?")) {
            event->ignore();
            return;
        }
        runner_.end_for_exit();
    }
    QWidget::closeEvent(event);
    // closed() follows only a close that was accepted.
    emit closed();
}

// Ends any run without asking, and hides instead of closing, so closeEvent and its question are
// skipped.
void TForm1::quitNow() {
    runner_.end_for_exit();
    hide();
    emit closed();
}

bool TForm1::delete_intermediate_checked() const { return CheckBox3->isChecked(); }

// The window is the timer's context object, so the action is dropped if the window is destroyed
// first.
void TForm1::call_later(int ms, std::function<void()> action) { QTimer::singleShot(ms, this, std::move(action)); }

void TForm1::queueChanged(const QueueModel::Event& event) {
    // Saved before the list is updated, on every kind of change, so the queue file follows the
    // model.
    saveQueue();
    switch (event.change) {
    case QueueModel::Change::Added:
        // The line shows the input file; its icon and tooltip come from showJobLine.
        ListBox1->appendLine(QString::fromStdString(queue.job(event.index).infile));
        showJobLine(event.index);
        break;
    case QueueModel::Change::Removed:
        // The list line goes too. JobList clears the selection when that line was the selected
        // one.
        ListBox1->removeLine(static_cast<int>(event.index));
        break;
    case QueueModel::Change::Moved:
        // event.from is the old line and event.index the new one, matching JobList::moveLine(from,
        // to).
        ListBox1->moveLine(static_cast<int>(event.from), static_cast<int>(event.index));
        break;
    case QueueModel::Change::Status:
        showJobLine(event.index);
        // The only job of the queue cannot be deleted while it runs.
        if (queue.status(event.index).state == JobState::Running && queue.size() == 1) Button6->setEnabled(false);
        break;
    case QueueModel::Change::Running:
        runStateChanged();
        break;
    }
}

void TForm1::keepQueue(const std::string& path) {
    queueFile_ = path;
    // The path must be set first: restoreQueue reads it, and saveQueue writes nothing while it is
    // empty.
    restoreQueue();
}

void TForm1::restoreQueue() {
    std::vector<SavedJob> saved;
    try {
        saved = ReadQueueFile(queueFile_);
    } catch (const QueueFileError& error) {
        std::string text = error.what();
        try {
            // A file that cannot be read as a queue is moved aside, so the next start does not
            // fail on it again. If moving it fails, that error is added to the warning instead.
            text += "\n\nIt was set aside as " + SetQueueFileAside(queueFile_) + "; the queue starts empty.";
        } catch (const RendavoError& aside) {
            text += "\n\n" + std::string(aside.what());
        }
        dialogs_.message(MsgKind::Warning, text, MsgButton::Ok);
        return;
    } catch (const RendavoError& error) {
        // Other errors leave the file where it is.
        dialogs_.message(MsgKind::Warning, error.what(), MsgButton::Ok);
        return;
    }
    // An empty queue file asks nothing.
    if (saved.empty()) return;
    if (!dialogs_.question("Restore the " + std::to_string(saved.size()) + " jobs left in the queue?")) {
        // Declining deletes the file, so the same jobs are not offered again at the next start.
        std::remove(queueFile_.c_str());
        return;
    }
    // While restoring_ is set, the queueChanged call for each add skips saving, and the queue is
    // written once, complete, at the end. A refused add ends the restore and drops the jobs after
    // it.
    restoring_ = true;
    for (SavedJob& entry : saved)
        if (!queue.add(std::move(entry.job), std::move(entry.status))) break;
    restoring_ = false;
    // Updates Start and Delete once for all the restored jobs.
    if (!queue.empty()) jobAdded();
    saveQueue();
}

void TForm1::saveQueue() {
    // Nothing is written while there is no file yet or a restore is running.
    if (queueFile_.empty() || restoring_) return;
    std::vector<SavedJob> jobs;
    jobs.reserve(queue.size());
    // Each line's job and status are saved, so restored jobs keep their states.
    for (std::size_t line = 0; line < queue.size(); ++line) jobs.push_back({queue.job(line), queue.status(line)});
    try {
        WriteQueueFile(queueFile_, jobs);
    } catch (const RendavoError& error) {
        // Told once: the queue goes on in the window, and the next change tries again. The box
        // waits for the change that failed to be shown.
        if (saveFailureShown_) return;
        // The flag is never cleared here, so later failures in the same session stay silent.
        saveFailureShown_ = true;
        QTimer::singleShot(0, this, [this, text = std::string(error.what())] {
            dialogs_.message(MsgKind::Warning, text, MsgButton::Ok);
        });
    }
}

void TForm1::runStateChanged() {
    // The flag falls at an abort too, while the aborted job still ends; the run is over once
    // the runner is no longer active. Whether the user looks is known now; whether the program
    // is being closed only once the window has handled this turn.
    if (notifier_ == nullptr || queue.running() || runner_.active() || isActiveWindow()) return;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        // An abort wins over failures: two failed jobs and one aborted give "Canceled by user",
        // while two failed and none aborted give "2 jobs failed".
        std::size_t failed = 0;
        bool aborted = false;
        for (std::size_t line = 0; line < queue.size(); ++line) {
            failed += queue.status(line).state == JobState::Failed;
            aborted = aborted || queue.status(line).state == JobState::Aborted;
        }
        std::string body = "Jobs are complete";
        if (aborted) body = "Canceled by user";
        else if (failed > 0) body = std::to_string(failed) + (failed == 1 ? " job failed" : " jobs failed");
        notifier_->notify("Rendavo", body);
    });
}

void TForm1::showJobLine(std::size_t line) {
    QListWidgetItem* item = ListBox1->item(static_cast<int>(line));
    // A line that the list does not hold yet is skipped.
    if (item == nullptr) return;
    const QueuedJob& entry = queue.at(line);
    item->setIcon(statusIcon(entry.status.state));
    // The tooltip is the job's presets text followed by its state: the step while it runs, the
    // reason when it failed.
    std::string tip = job_presets_text(entry.job);
    switch (entry.status.state) {
    case JobState::Running:
        tip += "running: " + entry.status.step;
        break;
    case JobState::Failed:
        tip += "failed: " + entry.status.reason;
        break;
    case JobState::Aborted:
        tip += "canceled by user";
        break;
    case JobState::Queued:
    case JobState::Done:
        tip += "queued";
        break;
    }
    item->setToolTip(QString::fromStdString(tip));
}

void TForm1::run_progress(const RunProgress& progress) { showProgress(progress); }

void TForm1::showProgress(const RunProgress& progress) {
    // Truncated: a job fraction of 0.9999 shows 999 of 1000.
    ProgressBar1->setValue(static_cast<int>(progress.job_fraction * 1000));
    std::string status = std::to_string(progress.job_number) + "/" + std::to_string(progress.jobs_in_run) + " \u00b7 " +
                         progress.step;
    // The time left is added only when the runner has an estimate.
    if (progress.seconds_left) status += " \u00b7 " + duration_text(*progress.seconds_left) + " left";
    Label7->setText(QString::fromStdString(status));
    // A run fraction of 0.37 puts "37% · " before the caption. Truncation keeps it at 99 until the
    // run reaches 1.0.
    const int percent = static_cast<int>(progress.run_fraction * 100);
    setWindowTitle(QStringLiteral("%1% \u00b7 ").arg(percent) + kCaption);
    // The first report of a run shows the bar and the label and starts the refresh timer;
    // run_ended undoes all three.
    if (!ProgressBar1->isVisible()) {
        ProgressBar1->show();
        Label7->show();
        progressTimer_->start();
    }
}

void TForm1::run_ended(const RunSummary& summary) {
    progressTimer_->stop();
    ProgressBar1->hide();
    Label7->hide();
    setWindowTitle(kCaption);
    // A run ended by closing the program gets no message and leaves the buttons as they are.
    if (summary.end == RunEnd::Closed) return;
    if (CheckBox1->isChecked()) {
        // The program is about to be closed by the system; the failures are in the logs.
        shutdown_.exec(kShutdownCommand);
        return;
    }
    if (summary.end == RunEnd::Canceled) {
        dialogs_.message(MsgKind::Information, "Canceled by user", MsgButton::Ok);
    } else if (summary.failures.empty()) {
        dialogs_.message(MsgKind::Information, "Jobs are complete", MsgButton::Ok);
    } else {
        // For example, two failures out of five jobs give "2 of 5 jobs failed", followed by each
        // input file, its reason and, when one was kept, its log path.
        std::string text = std::to_string(summary.failures.size()) + " of " + std::to_string(summary.jobs_run) +
                           " jobs failed";
        for (const JobFailure& failure : summary.failures) {
            text += "\n\nJob failed: " + failure.infile + "\n" + failure.reason;
            if (!failure.log.empty()) text += "\nLog: " + failure.log;
        }
        dialogs_.message(MsgKind::Error, text, MsgButton::Ok);
    }
    // Start comes back only when jobs remain. Delete is enabled here but never disabled.
    Button3->setEnabled(jobCount() > 0);
    Button7->setEnabled(false);
    if (jobCount() > 0) Button6->setEnabled(true);
}

// These setters write straight into the controls. A radio index that really changes emits
// clicked(), so the matching RadioGroupNClick updates the controls that depend on it. A spinner
// position emits nothing and only updates a bound edit.
void TForm1::set_bitrate_text(const std::string& text) { setText(Edit3, text); }
void TForm1::set_width_position(int position) { UpDown1->setPosition(position); }
void TForm1::set_height_mode_index(int index) { RadioGroup1->setItemIndex(index); }
void TForm1::set_height_position(int position) { UpDown2->setPosition(position); }
void TForm1::set_audio_mode_index(int index) { RadioGroup2->setItemIndex(index); }
int TForm1::audio_mode_index() const { return RadioGroup2->itemIndex(); }
void TForm1::set_two_pass_checked(bool checked) { CheckBox2->setChecked(checked); }
void TForm1::set_two_pass_enabled(bool enabled) { CheckBox2->setEnabled(enabled); }
void TForm1::set_audio_bitrate_position(int position) { UpDown3->setPosition(position); }
void TForm1::set_quality_position(int position) { UpDown4->setPosition(position); }
int TForm1::quality_position() const { return UpDown4->position(); }
// Edit7 is not bound to UpDown4, so the quality text is set apart from its position.
void TForm1::set_quality_text(const std::string& text) { setText(Edit7, text); }
void TForm1::set_fps_mode_index(int index) { RadioGroup3->setItemIndex(index); }
void TForm1::set_fps_text(const std::string& text) { setText(Edit8, text); }
void TForm1::set_fps_enabled(bool enabled) { Edit8->setEnabled(enabled); }

void TForm1::set_tool_paths(const ToolPaths& paths) {
    virtualdubpath = paths.virtualdub;
    neropath = paths.nero;
    mp4boxpath = paths.mp4box;
}

ShownPresets TForm1::shown_presets() const {
    // The values go in ShownPresets' member order, so adding or reordering a member there needs
    // the same change here. The audio bitrate and the quality travel as the texts their edits
    // show.
    return {textOf(Edit3), textOf(Edit4), textOf(Edit5), RadioGroup1->itemIndex(), RadioGroup2->itemIndex(),
            textOf(Edit7), textOf(Edit6), CheckBox2->isChecked(), RadioGroup3->itemIndex(), textOf(Edit8)};
}

void TForm1::showEvent(QShowEvent* event) {
    if (!placed_) {
        centreOnScreen(this);
        placed_ = true;
    }
    QWidget::showEvent(event);
    if (!startFiles_.empty()) {
        // After the window has appeared, so that the boxes a drop may show have it behind them.
        QTimer::singleShot(0, this, [this] {
            // The names are moved out and the member is cleared, since a moved-from vector is not
            // guaranteed to be empty. This way the files are added only once, even if the window
            // is shown again.
            const std::vector<std::string> names = std::move(startFiles_);
            startFiles_.clear();
            addFiles(names);
        });
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted only when the drag carries at least one local file.
    if (!draggedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!draggedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = draggedFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    // Accepted before adding, so the drag source sees the drop taken even if addFiles then refuses
    // some files.
    addFiles(files);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Drags without local files, such as text, fall through to the edit.
        if (draggedFiles(static_cast<QDropEvent*>(event)->mimeData()).empty()) break;
        static_cast<QDropEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::Drop:
        if (draggedFiles(static_cast<QDropEvent*>(event)->mimeData()).empty()) break;
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::FocusOut:
        // A typed or pasted input gets the proposal the chooser would make.
        if (watched == Edit1 && Trim(textOf(Edit2)).empty()) {
            const std::string input = typed_name(textOf(Edit1));
            // An empty input, or one with no proposal, leaves the output edit empty.
            if (!input.empty())
                if (const auto proposal = proposeOutput(input)) setText(Edit2, *proposal);
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Copies the queued jobs in line order, in the form check_add_to_list takes them.
std::vector<Tjobsrec> TForm1::listedJobs() const {
    std::vector<Tjobsrec> jobs;
    jobs.reserve(queue.size());
    for (std::size_t line = 0; line < queue.size(); ++line) jobs.push_back(queue.job(line));
    return jobs;
}

std::optional<std::string> TForm1::proposeOutput(const std::string& input) const {
    // The proposals of a drop are queued one by one, so the later files avoid them too.
    const auto taken = [&](const std::string& name) {
        // Compared as absolute paths through names_same_file, so a relative proposal still matches
        // a queued outfile stored in absolute form.
        const std::string absolute = absolute_path(name);
        for (std::size_t line = 0; line < queue.size(); ++line)
            if (names_same_file(absolute, queue.job(line).outfile)) return true;
        return false;
    };
    return propose_output_name(input, taken);
}

void TForm1::takeInput(const std::string& name) {
    setText(Edit1, name);
    // A proposal replaces whatever the output edit held; without one, the output edit is left
    // alone.
    if (const auto proposal = proposeOutput(name)) setText(Edit2, *proposal);
}

void TForm1::addFiles(const std::vector<std::string>& names) {
    guarded([&] {
        // A single file that is not a folder only fills the input and output edits, for the user
        // to check before Add. Anything else is queued at once.
        if (names.size() == 1 && !folder_exists(names.front())) {
            takeInput(absolute_path(names.front()));
            return;
        }
        std::string refused;
        bool full = false;
        // files_to_add decides which names become candidates. The loop stops at the first one that
        // finds the queue full; the remaining files are dropped and the full-queue message
        // follows.
        for (const std::string& file : files_to_add(names)) {
            if (queue.full()) {
                full = true;
                break;
            }
            const std::string infile = absolute_path(file);
            // An input with no proposal is checked with an empty output name, which
            // check_add_to_list may refuse.
            const std::string outfile = proposeOutput(infile).value_or("");
            // check_add_to_list sees the jobs queued so far, including those added earlier in this
            // loop.
            if (const auto refusal = check_add_to_list(infile, outfile, listedJobs())) {
                refused += "\n" + infile + ": " + refusal->text;
                continue;
            }
            // Each job takes the presets the controls show now. Adding it fires queueChanged,
            // which appends the list line and saves the queue.
            queue.add(make_job(controlsFor(infile, outfile), decimalSeparator_));
            jobAdded();
        }
        // Refusals are gathered and shown in one box after the loop, one line per file.
        if (!refused.empty()) dialogs_.message(MsgKind::Warning, "These files were not added:" + refused, MsgButton::Ok);
        if (full) {
            const QueueMessage message = queue_full_message();
            dialogs_.message(message.kind, message.text, message.button);
        }
    });
}

void TForm1::Button1Click() {
    guarded([this] {
        const auto chosen = dialogs_.open_file(openDialogFilters(), lastOpenName_);
        if (!chosen) return;
        // Remembered as the starting point of the next chooser, which is shared with the menu's
        // Add files.
        lastOpenName_ = *chosen;
        takeInput(*chosen);
    });
}

void TForm1::Button2Click() {
    guarded([this] {
        const auto chosen = dialogs_.save_file(saveDialogFilters(), lastSaveName_);
        if (!chosen) return;
        lastSaveName_ = *chosen;
        // The chosen name gets ".mp4" appended to it as it stands.
        setText(Edit2, *chosen + ".mp4");
    });
}

void TForm1::RadioGroup1Click() {
    // Index 1, "Pixels:", enables the fixed-height edit and its spinner.
    const bool fixed = RadioGroup1->itemIndex() == 1;
    Edit5->setEnabled(fixed);
    UpDown2->setEnabled(fixed);
}

void TForm1::RadioGroup2Click() {
    const bool byBitrate = RadioGroup2->itemIndex() == 0;
    Edit7->setEnabled(!byBitrate);
    UpDown4->setEnabled(!byBitrate);
    Edit6->setEnabled(byBitrate);
    UpDown3->setEnabled(byBitrate);
    CheckBox2->setEnabled(byBitrate);
    // Two-pass applies only to bitrate mode, so leaving that mode also clears the check.
    if (!byBitrate) CheckBox2->setChecked(false);
}

void TForm1::RadioGroup3Click() { Edit8->setEnabled(RadioGroup3->itemIndex() == 1); }

void TForm1::UpDown4Click() { setText(Edit7, quality_text(UpDown4->position(), decimalSeparator_)); }

void TForm1::Button3Click() {
    if (runner_.active()) return;
    // The buttons are switched before start() and switched back if it refuses. A returned text
    // means the run did not begin.
    Button7->setEnabled(true);
    Button3->setEnabled(false);
    if (const auto refusal = runner_.start()) {
        Button7->setEnabled(false);
        Button3->setEnabled(jobCount() > 0);
        dialogs_.message(MsgKind::Error, *refusal, MsgButton::Ok);
        return;
    }
}

void TForm1::Button7Click() {
    runner_.abort();
    // Delete is enabled again as soon as the abort is asked for.
    if (jobCount() > 0) Button6->setEnabled(true);
}

void TForm1::ListBox1ContextMenu(const QPoint& at) {
    // itemAt gives no item below the last line, and row then returns -1, which jobMenu treats as
    // no line.
    QMenu* menu = jobMenu(ListBox1->row(ListBox1->itemAt(at)));
    menu->exec(ListBox1->viewport()->mapToGlobal(at));
    // exec blocks until the menu closes; deleteLater frees it after its action has run.
    menu->deleteLater();
}

QMenu* TForm1::jobMenu(int line) {
    auto* menu = new QMenu(this);
    // The line's job, found again by its id when an action runs: the run may have moved it.
    std::optional<std::uint64_t> id;
    bool lineRuns = false;
    std::string log;
    if (line >= 0 && static_cast<std::size_t>(line) < queue.size()) {
        const QueuedJob& entry = queue.at(static_cast<std::size_t>(line));
        id = entry.id;
        lineRuns = entry.status.state == JobState::Running;
        // The running job's log is the one the runner is writing now; every other job uses the log
        // kept in its status.
        log = lineRuns ? runner_.running_log() : entry.status.log;
    }
    const auto onLine = [this, id](auto action) {
        return [this, id, action] {
            // Looked up at trigger time: a job removed in the meantime, or one that has started
            // running, is left untouched.
            if (const auto current = id ? queue.line_of(*id) : std::nullopt;
                current && queue.status(*current).state != JobState::Running)
                action(*current);
        };
    };

    QAction* stopAfter = menu->addAction(QStringLiteral("Stop after the running job"));
    // Offered only during a run that has not already been told to stop after its current job.
    stopAfter->setEnabled(runner_.active() && !runner_.stopping_after_running_job());
    connect(stopAfter, &QAction::triggered, this, [this] { runner_.stop_after_running_job(); });
    QAction* openLogAction = menu->addAction(QStringLiteral("Open log"));
    // A log kept from an earlier session may have made way for newer ones since.
    openLogAction->setEnabled(!log.empty() && QFileInfo::exists(QString::fromStdString(log)));
    connect(openLogAction, &QAction::triggered, this, [this, log] { openLog(log); });
    menu->addSeparator();
    QAction* addFilesAction = menu->addAction(QStringLiteral("Add files..."));
    connect(addFilesAction, &QAction::triggered, this, [this] {
        const std::vector<std::string> chosen = dialogs_.open_files(openDialogFilters(), lastOpenName_);
        if (chosen.empty()) return;
        lastOpenName_ = chosen.front();
        // The first chosen file becomes the starting point of the next chooser.
        addFiles(chosen);
    });
    QAction* remove = menu->addAction(QStringLiteral("Remove"));
    remove->setEnabled(id && !lineRuns);
    connect(remove, &QAction::triggered, this, onLine([this](std::size_t at) { removeJob(at); }));
    QAction* up = menu->addAction(QStringLiteral("Move up"));
    // Enabled states are judged when the menu opens. The actions check the bounds again against
    // the line found at trigger time.
    up->setEnabled(id && !lineRuns && line > 0);
    connect(up, &QAction::triggered, this, onLine([this](std::size_t at) {
                if (at > 0) queue.move(at, at - 1);
            }));
    QAction* down = menu->addAction(QStringLiteral("Move down"));
    down->setEnabled(id && !lineRuns && static_cast<std::size_t>(line) + 1 < queue.size());
    connect(down, &QAction::triggered, this, onLine([this](std::size_t at) {
                if (at + 1 < queue.size()) queue.move(at, at + 1);
            }));
    return menu;
}

void TForm1::openLog(const std::string& path) {
    // Handed to the desktop's default handler for the file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TForm1::Button4Click() {
    // With no about window set, the button does nothing; otherwise the existing window is shown
    // and brought to the front.
    if (!AboutForm) return;
    AboutForm->show();
    AboutForm->raise();
    AboutForm->activateWindow();
}

void TForm1::Button8Click() {
    if (!setform) return;
    setform->show();
    setform->raise();
    setform->activateWindow();
    // Filled on every opening, after showing, so edits left unsaved in the settings window are
    // replaced by the current paths.
    setform->setPaths(virtualdubpath, neropath, mp4boxpath);
}

void TForm1::Button5Click() {
    guarded([this] { addJob(); });
}

void TForm1::addJob() {
    const std::string infile = typed_name(textOf(Edit1));
    const std::string outfile = typed_name(textOf(Edit2));
    // The normalised names are written back so the edits show what is queued. The checks and the
    // job use their absolute forms.
    setText(Edit1, infile);
    setText(Edit2, outfile);
    if (const auto refusal = check_add_to_list(absolute_path(infile), absolute_path(outfile), listedJobs())) {
        dialogs_.message(refusal->kind, refusal->text, refusal->button);
        return;
    }
    queue.add(make_job(controlsFor(absolute_path(infile), absolute_path(outfile)), decimalSeparator_));
    jobAdded();
}

JobControls TForm1::controlsFor(const std::string& infile, const std::string& outfile) const {
    // A snapshot of the controls: the audio bitrate and the quality come from spinner positions,
    // and the other values come as the text their edits show.
    JobControls controls;
    controls.infile = infile;
    controls.outfile = outfile;
    controls.bitrate = textOf(Edit3);
    controls.width = textOf(Edit4);
    controls.heightMode = RadioGroup1->itemIndex();
    controls.height = textOf(Edit5);
    controls.audioMode = RadioGroup2->itemIndex();
    controls.audioBitrateKbps = UpDown3->position();
    controls.qualityTenths = UpDown4->position();
    controls.twoPass = CheckBox2->isChecked();
    controls.fpsMode = RadioGroup3->itemIndex();
    controls.fps = textOf(Edit8);
    return controls;
}

void TForm1::jobAdded() {
    // Start stays disabled until the run's end has been told, so a second run cannot begin
    // inside the first.
    if (!queue.running() && !runner_.active()) Button3->setEnabled(true);
    // Delete is enabled on every add, even during a run.
    Button6->setEnabled(true);
}

void TForm1::Button6Click() {
    const int line = ListBox1->selectedLine();
    // A line of -1, meaning nothing is selected, goes to check_delete without touching the queue.
    const bool lineRuns = line >= 0 && queue.status(static_cast<std::size_t>(line)).state == JobState::Running;
    if (const auto refusal = check_delete(line, lineRuns)) {
        dialogs_.message(refusal->kind, refusal->text, refusal->button);
        return;
    }
    removeJob(static_cast<std::size_t>(line));
}

void TForm1::removeJob(std::size_t line) {
    queue.remove(line);
    // The removal reaches the list through queueChanged; only Start is updated here.
    if (jobCount() == 0) Button3->setEnabled(false);
}

void TForm1::ListBox1Click() {
    guarded([this] {
        const int line = ListBox1->selectedLine();
        if (jobCount() == 0 || line < 0) return;
        const Tjobsrec& job = queue.job(static_cast<std::size_t>(line));
        // view holds the job's values converted for display with the window's decimal separator.
        const JobView view = job_view(job, decimalSeparator_);
        setText(Edit1, job.infile);
        setText(Edit2, job.outfile);
        setText(Edit3, view.bitrate);
        setText(Edit4, job.width);
        // The height controls are enabled from the resulting index before the height text is
        // written.
        RadioGroup1->setItemIndex(job.heightfixed);
        const bool fixed = RadioGroup1->itemIndex() == 1;
        Edit5->setEnabled(fixed);
        UpDown2->setEnabled(fixed);
        setText(Edit5, job.height);
        // Switching to quality mode runs RadioGroup2Click, which clears two-pass, so the job's own
        // two-pass flag is applied after it.
        RadioGroup2->setItemIndex(job.nrqualmode);
        UpDown3->setPosition(view.audioBitrateKbps);
        // setPosition emits nothing, so the quality text is written out below.
        UpDown4->setPosition(view.qualityTenths);
        setText(Edit7, view.qualityText);
        CheckBox2->setChecked(job.nr2pass);
        RadioGroup3->setItemIndex(job.convertfps);
        setText(Edit8, job.fps);
    });
}
