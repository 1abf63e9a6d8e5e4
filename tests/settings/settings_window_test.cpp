/*
 * Drives the settings window, Tsetform, through its buttons, edits and keys against a fake main
 * window. It checks what reaches the host's tool paths, the settings file and the dialogs.
 * FakeHost supplies the program folder, the paths, the presets, the store and a ScriptedDialogs
 * whose answers the tests queue ahead of each click. WriteCounter watches the program folder with
 * inotify to count how many times the settings file is written. SetUp links the form to the host
 * before showing it and filling its edits.
 */
#include "app/SetUnit.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/scripted_dialogs.h"
#include "settings/store.h"
#include "tests/support/temp_folder.h"

namespace {

// The main window as the settings window sees it.
struct FakeHost : SettingsHost {
    std::string appdir;
    ToolPaths paths;
    ShownPresets presets{"176", "320", "240", 0, 1, "0.2", "64", false, 0, "19"};
    SettingsStore store;
    ScriptedDialogs scripted;

    std::string program_folder() const override { return appdir; }
    ToolPaths tool_paths() const override { return paths; }
    void set_tool_paths(const ToolPaths& p) override { paths = p; }
    ShownPresets shown_presets() const override { return presets; }
    SettingsStore& settings_store() override { return store; }
    Dialogs& dialogs() override { return scripted; }
};

// Counts the times a file in a folder is closed after writing. Opens are watched too because
// inotify merges identical events that follow each other unread.
class WriteCounter {
public:
    // The descriptor is non-blocking, so count drains whatever is queued and returns without
    // waiting.
    WriteCounter(const std::string& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_WRITE);
    }
    ~WriteCounter() { close(fd_); }

    // Counts close-after-write events on the watched name and keeps the total across calls. Each
    // record is the fixed header plus len name bytes, so p steps by both.
    int count() {
        // Aligned for inotify_event so records can be read in place.
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_CLOSE_WRITE) && event->len > 0 && name_ == event->name) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_ = -1;
    std::string name_;
    int count_ = 0;
};

class SettingsWindow : public testing::Test {
protected:
    // VirtualDub and Nero sit inside the program folder and MP4Box outside it, so saves show both
    // stored path forms.
    void SetUp() override {
        host.appdir = program.path();
        host.paths = {program / "tools/VirtualDub.exe", program / "tools/NeroAACEnc.exe", "/usr/bin/MP4Box.exe"};
        form.setHost(&host);
        form.show();
        form.setPaths(host.paths.virtualdub, host.paths.nero, host.paths.mp4box);
    }

    std::string ini() const { return program.read("rendavo.ini"); }

    TempFolder program;
    FakeHost host;
    Tsetform form;
};

// OK saves each path separately, three writes in all. Clearing Edit2 removes neropath from the
// store and empties the host's Nero path, while new keys are added after the existing fps line.
TEST_F(SettingsWindow, OkStoresEachPathWithItsOwnSaveAndHides) {
    WriteCounter writes(program.path(), "rendavo.ini");
    host.store.assign_text("fps=25\r\nneropath=/old\r\n");

    form.Edit1->setText(QString::fromStdString(program / "tools/VirtualDub2.exe"));
    form.Edit2->clear();
    form.Button2->click();

    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(host.paths, (ToolPaths{program / "tools/VirtualDub2.exe", "", "/usr/bin/MP4Box.exe"}));
    EXPECT_EQ(ini(), "fps=25\r\nvirtualdubpath=/tools/VirtualDub2.exe\r\nmp4boxpath=/usr/bin/MP4Box.exe\r\n");
    EXPECT_TRUE(host.scripted.shown.empty());
}

// Cancel and the close box both hide the form without touching the host or the file, but the typed
// text stays in the edits until setPaths refills them.
TEST_F(SettingsWindow, CancelAndTheCloseBoxKeepNothingAndSettingsRefillsTheEdits) {
    const ToolPaths before = host.paths;
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        form.show();
        form.Edit1->setText(QStringLiteral("/typed/VirtualDub.exe"));
        // The chooser's answer is queued before the click that opens it.
        host.scripted.answer("/chosen/MP4Box.exe");
        form.Button6->click();
        EXPECT_EQ(form.Edit3->text(), QStringLiteral("/chosen/MP4Box.exe"));

        if (closeBox)
            form.close();
        else
            form.Button3->click();

        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(host.paths, before);
        EXPECT_FALSE(std::filesystem::exists(program / "rendavo.ini"));
        EXPECT_EQ(form.Edit1->text(), QStringLiteral("/typed/VirtualDub.exe")); // left until Settings refills

        form.show();
        form.setPaths(host.paths.virtualdub, host.paths.nero, host.paths.mp4box);
        EXPECT_EQ(form.Edit1->text().toStdString(), before.virtualdub);
        EXPECT_EQ(form.Edit3->text().toStdString(), before.mp4box);
    }
}

// For each chooser, a cancelled pick leaves the edit alone and a pick fills it. The next opening
// starts at that pick. The single filter lists only the tool's file names and takes its
// description from the first.
TEST_F(SettingsWindow, ChoosersListOnlyTheToolsFileNameAndOfferTheLastChoice) {
    struct Case {
        QPushButton* button;
        QLineEdit* edit;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {form.Button1, form.Edit1, {"VirtualDub.exe"}},
        {form.Button5, form.Edit2, {"NeroAACEnc.exe", "NeroAACEnc_SSE2.exe"}},
        {form.Button6, form.Edit3, {"MP4Box.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.front());
        host.scripted.shown.clear();
        const QString before = c.edit->text();

        c.button->click(); // cancelled
        EXPECT_EQ(c.edit->text(), before);
        host.scripted.answer("/apps/" + c.patterns.back());
        c.button->click();
        EXPECT_EQ(c.edit->text().toStdString(), "/apps/" + c.patterns.back());
        c.button->click(); // cancelled again

        ASSERT_EQ(host.scripted.shown.size(), 3u);
        const auto& filters = host.scripted.shown[0].filters;
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].description, c.patterns.front());
        EXPECT_EQ(filters[0].patterns, c.patterns);
        EXPECT_EQ(host.scripted.shown[0].last, "");
        EXPECT_EQ(host.scripted.shown[2].last, "/apps/" + c.patterns.back());
    }
}

// Save presets writes the main window's presets, not the edits, and keeps the form open, so the
// later Cancel leaves the host's VirtualDub path as it was. With the fps preset empty, the two
// stored fps lines end as one fps=30, and two-pass is written as 1.
TEST_F(SettingsWindow, SavePresetsStoresWhatTheMainWindowShowsAndStaysOpen) {
    host.store.assign_text("virtualdubpath=/tools/VirtualDub.exe\r\nfps=25\r\nfps=30\r\n");
    host.presets.fps = "";
    host.presets.nr2pass = true;
    form.Edit1->setText(QStringLiteral("/typed/VirtualDub.exe"));

    form.Button4->click();
    EXPECT_TRUE(form.isVisible());
    form.Button3->click();

    EXPECT_EQ(host.paths.virtualdub, program / "tools/VirtualDub.exe");
    EXPECT_EQ(ini(),
              "virtualdubpath=/tools/VirtualDub.exe\r\nfps=30\r\nbitrate=176\r\nwidth=320\r\nheight=240\r\n"
              "heightfixed=0\r\nnrqualmode=1\r\nnrquality=+0.2e+0\r\nnrbitrate=64\r\nnr2pass=1\r\nconvertfps=0\r\n");
}

// A folder where the file should be makes every save fail. OK still sets the VirtualDub path, then
// stops at its failed save, leaving Nero as it was. Each failure shows one default error box whose
// text ends with a period.
TEST_F(SettingsWindow, AFailedSaveIsReportedAndTheWindowStaysOpen) {
    std::filesystem::create_directories(program / "rendavo.ini");
    const ToolPaths before = host.paths;
    form.Edit1->setText(QStringLiteral("/new/VirtualDub.exe"));
    form.Edit2->setText(QStringLiteral("/new/NeroAACEnc.exe"));

    form.Button2->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(host.paths, (ToolPaths{"/new/VirtualDub.exe", before.nero, before.mp4box}));

    form.Button4->click();
    ASSERT_EQ(host.scripted.shown.size(), 2u);
    for (const auto& box : host.scripted.shown) {
        EXPECT_EQ(box.kind, ScriptedDialogs::Kind::DefaultError);
        EXPECT_EQ(box.text, "Cannot create file " + (program / "rendavo.ini") + ".");
    }
}

// Tab goes through the first edit and all four buttons before the second and third rows; Return
// and Escape in an edit press no button and leave the form open.
TEST_F(SettingsWindow, TabFollowsTheFieldsAndEnterOrEscapePressesNothing) {
    QApplication::setActiveWindow(&form);
    form.Edit1->setFocus();
    std::vector<std::string> visited;
    for (int i = 0; i < 9; ++i) {
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Edit1", "Button1", "Button2", "Button3", "Button4", "Edit2",
                                                 "Button5", "Edit3", "Button6"}));

    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QTest::keyClick(form.Edit1, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(std::filesystem::exists(program / "rendavo.ini"));
}

} // namespace

// The QApplication must exist before any test builds a widget, so it is created here before the
// tests run.
int main(int argc, char** argv) {
    // Test discovery runs the binary at build time, where no display may exist.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
