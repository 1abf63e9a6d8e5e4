#pragma once
// The main window: file names, video and audio presets, the job queue and its buttons.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/SetUnit.h"
#include "jobs/job.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"
#include "platform/shutdown.h"
#include "runner/job_runner.h"
#include "settings/loading.h"
#include "settings/program_folder.h"
#include "settings/store.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class JobList;
class RadioGroup;
class Spinner;
class TAboutForm;
class Tsetform;

// The locale's decimal separator, or '.' when the locale's is not a single ASCII character.
char systemDecimalSeparator();

// The window serves the runner, the settings loading and the settings window through their
// small interfaces, so each of them stays plain logic that is tested without this window.
class TForm1 : public QWidget, public RunnerHost, public PresetControls, public SettingsHost {
    Q_OBJECT
public:
    // `programFolder` holds rendavo.ini, xvid.res and the bundled tools; tests pass their own.
    TForm1(Dialogs& dialogs, SystemShutdown& shutdown, std::string programFolder = ProgramFolder(),
           char decimalSeparator = systemDecimalSeparator(), QWidget* parent = nullptr);

    // Program folder, the running job's output folder, and that folder + "/rdvo/".
    std::string appdir;
    std::string outdir;
    std::string workdir;
    std::string virtualdubpath;
    std::string neropath;
    std::string mp4boxpath;
    bool running = false;
    tjobs jobs{};
    SettingsStore settings;

    // The other two windows, created after this one at start-up.
    TAboutForm* AboutForm = nullptr;
    Tsetform* setform = nullptr;

    // The number of queued jobs: the lines of the job list.
    std::size_t jobCount() const;
    // Removes the head job after it has run: later jobs move one slot down, line 0 goes.
    void advanceQueue();

    char decimalSeparator() const { return decimalSeparator_; }
    Dialogs& dialogs() override { return dialogs_; }
    std::string program_folder() const override { return appdir; }

    // RunnerHost
    int job_count() const override { return static_cast<int>(jobCount()); }
    const Tjobsrec& head_job() const override { return jobs[0]; }
    void advance_queue() override { advanceQueue(); }
    bool is_running() const override { return running; }
    void set_running(bool value) override { running = value; }
    void set_folders(const std::string& out, const std::string& work) override;
    void enable_start(bool enabled) override;
    void enable_abort(bool enabled) override;
    void enable_delete(bool enabled) override;
    bool delete_intermediate_checked() const override;
    bool shutdown_checked() const override;
    std::string virtualdub_path() const override { return virtualdubpath; }
    std::string nero_path() const override { return neropath; }
    std::string mp4box_path() const override { return mp4boxpath; }
    Launcher& launcher() override { return launcher_; }
    SystemShutdown& system_shutdown() override { return shutdown_; }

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

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window during a run ends the running tool first: none outlives the program.
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void setFocusOrder();
    void addJob();
    // Runs a handler's body; an error it raises ends it and is shown in the default error box.
    void guarded(const std::function<void()>& body);

    Dialogs& dialogs_;
    SystemShutdown& shutdown_;
    ProcessLauncher launcher_;
    JobRunner runner_;
    char decimalSeparator_;
    std::string lastOpenName_;
    std::string lastSaveName_;
    bool placed_ = false;
};
