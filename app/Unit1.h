#pragma once
// The main window: file names, video and audio presets, the job queue and its buttons.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "platform/dialogs.h"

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

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Dialogs& dialogs, char decimalSeparator = systemDecimalSeparator(), QWidget* parent = nullptr);

    // Program folder, the running job's output folder, and that folder + "/rdvo/".
    std::string appdir;
    std::string outdir;
    std::string workdir;
    std::string virtualdubpath;
    std::string neropath;
    std::string mp4boxpath;
    bool running = false;
    tjobs jobs{};

    // The other two windows, created after this one at start-up.
    TAboutForm* AboutForm = nullptr;
    Tsetform* setform = nullptr;

    // The number of queued jobs: the lines of the job list.
    std::size_t jobCount() const;
    // Removes the head job after it has run: later jobs move one slot down, line 0 goes.
    void advanceQueue();

    char decimalSeparator() const { return decimalSeparator_; }
    Dialogs& dialogs() { return dialogs_; }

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

private:
    void createControls();
    void setFocusOrder();
    void addJob();
    // Runs a handler's body; an error it raises ends it and is shown in the default error box.
    void guarded(const std::function<void()>& body);

    Dialogs& dialogs_;
    char decimalSeparator_;
    std::string lastOpenName_;
    std::string lastSaveName_;
    bool placed_ = false;
};
