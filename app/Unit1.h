#pragma once
// The main window: file names, video and audio presets, the job queue and its buttons.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/SetUnit.h"
#include "jobs/job.h"
#include "jobs/queue.h"
#include "jobs/queue_model.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"
#include "platform/notifier.h"
#include "platform/shutdown.h"
#include "runner/job_runner.h"
#include "settings/loading.h"
#include "settings/program_folder.h"
#include "settings/store.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class JobList;
class RadioGroup;
class Spinner;
class TAboutForm;
class Tsetform;

// The locale's decimal separator, or '.' when the locale's is not a single ASCII character.
char systemDecimalSeparator();

// The window serves the runner, the settings loading and the settings window through their
// small interfaces, so each of them stays plain logic that is tested without this window. It
// shows the queue model and the run's progress; it never changes a job's status itself.
class TForm1 : public QWidget, public RunnerHost, public RunnerEvents, public PresetControls, public SettingsHost {
    Q_OBJECT
public:
    // `programFolder` holds rendavo.ini, xvid.res and the bundled tools; tests pass their own.
    TForm1(Dialogs& dialogs, SystemShutdown& shutdown, std::string programFolder = ProgramFolder(),
           char decimalSeparator = systemDecimalSeparator(), QWidget* parent = nullptr);

    // The program folder.
    std::string appdir;
    std::string virtualdubpath;
    std::string neropath;
    std::string mp4boxpath;
    // The jobs with their status, and the run flag.
    QueueModel queue;
    SettingsStore settings;

    // The other two windows, created after this one at start-up.
    TAboutForm* AboutForm = nullptr;
    Tsetform* setform = nullptr;

    std::size_t jobCount() const { return queue.size(); }
    bool running() const { return queue.running(); }
    // From Start until the run's end has been shown.
    bool runActive() const { return runner_.active(); }
    JobRunner& runner() { return runner_; }

    char decimalSeparator() const { return decimalSeparator_; }
    Dialogs& dialogs() override { return dialogs_; }
    std::string program_folder() const override { return appdir; }

    // RunnerHost
    bool delete_intermediate_checked() const override;
    void call_later(int ms, std::function<void()> action) override;
    std::string virtualdub_path() const override { return virtualdubpath; }
    std::string nero_path() const override { return neropath; }
    std::string mp4box_path() const override { return mp4boxpath; }

    // RunnerEvents
    void run_progress(const RunProgress& progress) override;
    void run_ended(const RunSummary& summary) override;

    // The program must go now (a signal, the display lost): like closing during a run, without
    // the question.
    void quitNow();

    // PresetControls: the stored presets reach the controls through the rules the user sees.
    void set_bitrate_text(const std::string& text) override;
    void set_width_position(int position) override;
    void set_height_mode_index(int index) override;
    void set_height_position(int position) override;
    void set_audio_mode_index(int index) override;
    int audio_mode_index() const override;
    void set_two_pass_checked(bool checked) override;
    void set_two_pass_enabled(bool enabled) override;
    void set_audio_bitrate_position(int position) override;
    void set_quality_position(int position) override;
    int quality_position() const override;
    void set_quality_text(const std::string& text) override;
    void set_fps_mode_index(int index) override;
    void set_fps_text(const std::string& text) override;
    void set_fps_enabled(bool enabled) override;

    // SettingsHost
    ToolPaths tool_paths() const override { return {virtualdubpath, neropath, mp4boxpath}; }
    void set_tool_paths(const ToolPaths& paths) override;
    ShownPresets shown_presets() const override;
    SettingsStore& settings_store() override { return settings; }

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QPushButton* Button2;

    QGroupBox* GroupBox2;
    QLabel* Label3;
    QLineEdit* Edit3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* Edit4;
    Spinner* UpDown1;
    RadioGroup* RadioGroup1;
    QLineEdit* Edit5;
    Spinner* UpDown2;
    RadioGroup* RadioGroup3;
    QLineEdit* Edit8;

    QGroupBox* GroupBox3;
    RadioGroup* RadioGroup2;
    QLineEdit* Edit6;
    Spinner* UpDown3;
    QCheckBox* CheckBox2;
    QLineEdit* Edit7;
    Spinner* UpDown4;

    QPushButton* Button3;
    QPushButton* Button7;
    QPushButton* Button8;
    QPushButton* Button4;
    QLabel* Label6;
    JobList* ListBox1;
    QPushButton* Button5;
    QPushButton* Button6;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox3;
    // The running job's progress and a short status line, under Delete.
    QProgressBar* ProgressBar1;
    QLabel* Label7;

    // What a drop does, also "Add files..." and the files named on the command line: one file
    // is put into Input file with its proposed output; several files, or folders, add one job
    // each with the presets shown. The files refused are told in one box at the end.
    void addFiles(const std::vector<std::string>& names);
    // Keeps the queue in the file at `path` from now on: offers the jobs left there (a file that
    // cannot be taken back is set aside with a warning), then saves after every change.
    void keepQueue(const std::string& path);
    // Files to take as a drop once the window shows.
    void openAtStart(std::vector<std::string> names) { startFiles_ = std::move(names); }
    // Where the end of a run is told while the window is not active; none by default.
    void setNotifier(Notifier* notifier) { notifier_ = notifier; }
    // The job list's context menu for a line (-1 for none); its actions do their work when
    // triggered.
    QMenu* jobMenu(int line);

    // The choosers' filter lists.
    static std::vector<FileFilter> openDialogFilters();
    static std::vector<FileFilter> saveDialogFilters();

public slots:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void RadioGroup1Click();
    void RadioGroup2Click();
    void RadioGroup3Click();
    void UpDown4Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void ListBox1Click();
    void ListBox1ContextMenu(const QPoint& at);

signals:
    // The window was closed and the program should end.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the window during a run ends the running tool first: none outlives the program.
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void setFocusOrder();
    void addJob();
    // Puts a chosen or dropped input into Input file and its proposal into Output file.
    void takeInput(const std::string& name);
    // The proposal for an input, avoiding the outputs of the listed jobs.
    std::optional<std::string> proposeOutput(const std::string& input) const;
    std::vector<Tjobsrec> listedJobs() const;
    JobControls controlsFor(const std::string& infile, const std::string& outfile) const;
    void jobAdded();
    void removeJob(std::size_t line);
    void runStateChanged();
    void restoreQueue();
    void saveQueue();
    void queueChanged(const QueueModel::Event& event);
    void showJobLine(std::size_t line);
    void showProgress(const RunProgress& progress);
    void openLog(const std::string& path);
    // Runs a handler's body; an error it raises ends it and is shown in the default error box.
    void guarded(const std::function<void()>& body);

    Dialogs& dialogs_;
    SystemShutdown& shutdown_;
    ProcessLauncher launcher_;
    JobRunner runner_;
    QTimer* progressTimer_ = nullptr;
    char decimalSeparator_;
    std::string lastOpenName_;
    std::string lastSaveName_;
    bool placed_ = false;
    std::vector<std::string> startFiles_;
    Notifier* notifier_ = nullptr;
    // The saved queue's file; nothing is saved while it is empty or while it is being read.
    std::string queueFile_;
    bool restoring_ = false;
    bool saveFailureShown_ = false;
};
