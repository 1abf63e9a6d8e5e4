// Files coming in many at once: drops, "Add files...", typed names, the command line, and the
// job list's menu.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/app/form_fixture.h"

namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// Collects every notification as one "summary: body" string in call order, so a test can compare
// the whole sequence at once.
class RecordingNotifier : public Notifier {
public:
    void notify(const std::string& summary, const std::string& body) override { told.push_back(summary + ": " + body); }
    std::vector<std::string> told;
};

// Gives each test a fresh, empty folder holding real files, because the output proposals and the
// drop checks look at which files exist on disk.
class FilesTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // The folder is removed before it is created, so files left there by an earlier test
        // cannot change which output names count as free.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Expected values are built with this helper too, so they match the absolute paths the window
    // stores.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    void touch(const std::string& name) const {
        // Parent folders come first, so nested names such as "f/sub/d.avi" work; a name with a
        // trailing blank, such as "blank.avi ", is created exactly as given.
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name) << "x";
    }

    // Drags the files over `target` and drops them there, as a file manager does; whether the
    // drag was accepted.
    bool drop(const std::vector<std::string>& names, QWidget* target = nullptr) {
        // With no target the drop lands on the window itself.
        if (target == nullptr) target = form.get();
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& name : names) urls << QUrl::fromLocalFile(QString::fromStdString(name));
        data.setUrls(urls);
        // Text is set alongside the URLs so that a name box could paste it; the tests expect the
        // file to be handled, not the text.
        data.setText(QStringLiteral("dragged text"));
        // Both events use the target's centre; QDragEnterEvent takes an integer point while
        // QDropEvent takes a QPointF.
        const QPointF point(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        // A drop is only sent after an accepted enter, as during a real drag; a refused enter
        // returns false and delivers nothing.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        return true;
    }

    // Output files in slot order, so a test can check which name each job was given.
    std::vector<std::string> outputs() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < form->jobCount(); ++i) out.push_back(form->queue.job(i).outfile);
        return out;
    }

    // Only message boxes, in the order they were shown; file choosers and other dialog kinds are
    // left out.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& shown : dialogs.shown)
            if (shown.kind == Kind::Message) out.push_back(shown.text);
        return out;
    }

    // The action of the job list's menu for a line.
    QAction* action(int line, const QString& text) {
        // menu_ owns the menu that jobMenu builds, and reset deletes the previous one, so a
        // returned QAction stays valid only until the next call. Building the menu anew on each
        // call picks up the current queue state.
        menu_.reset(form->jobMenu(line));
        for (QAction* a : menu_->actions())
            if (a->text() == text) return a;
        // ADD_FAILURE marks the test failed but lets it go on; the caller receives nullptr.
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }

    // One per process: ctest runs the drops under xcb at the same time as offscreen.
    fs::path dir_ = fs::path(testing::TempDir()) / ("rendavo_files_window-" + std::to_string(::getpid()));
    // Keeps the last built menu alive for the action that action() returned.
    std::unique_ptr<QMenu> menu_;
};

// clip_rdvo.mp4 exists on disk and clip1_rdvo.mp4 is already taken by a queued job, so the
// proposal moves on to clip2_rdvo.mp4. A single dropped file only fills the boxes: the job count
// stays at the one job queued before.
TEST_F(FilesTest, OneDroppedFileIsProposedLikeTheChooserDoes) {
    touch("clip.avi");
    touch("clip_rdvo.mp4");
    add("/v/other.avi", at("clip1_rdvo.mp4"));
    // On the name boxes too: a file dropped there is not taken as text.
    for (QWidget* target : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Edit2)}) {
        // Both boxes are cleared, so each round shows what that drop alone wrote.
        form->Edit1->clear();
        form->Edit2->clear();
        ASSERT_TRUE(drop({at("clip.avi")}, target));
        EXPECT_EQ(text(form->Edit1), at("clip.avi"));
        EXPECT_EQ(text(form->Edit2), at("clip2_rdvo.mp4"));
        EXPECT_EQ(form->jobCount(), 1u);
    }
}

// Dropping a.avi, b.mpg and a.avi again gives a2 (a_rdvo.mp4 is on disk and a1 is queued), b_rdvo
// (nothing in the way) and a3, because a2 now belongs to the job added just before.
TEST_F(FilesTest, SeveralDroppedFilesAddOneJobEachWithItsOwnOutput) {
    for (const char* name : {"a.avi", "b.mpg", "a_rdvo.mp4"}) touch(name);
    add("/v/queued.avi", at("a1_rdvo.mp4"));
    // Set after the first job was queued, so only the dropped jobs, slots 1 and up, should carry
    // 900.
    form->Edit3->setText("900");
    // The same input twice: the second must not write over the first one's output.
    ASSERT_TRUE(drop({at("a.avi"), at("b.mpg"), at("a.avi")}));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(outputs(), (std::vector<std::string>{at("a1_rdvo.mp4"), at("a2_rdvo.mp4"), at("b_rdvo.mp4"),
                                                   at("a3_rdvo.mp4")}));
    for (std::size_t i = 1; i < form->jobCount(); ++i) EXPECT_EQ(form->queue.job(i).bitrate, 900) << i;
    // With jobs queued, Start (Button3) is enabled.
    EXPECT_TRUE(form->Button3->isEnabled());
}

// Folder f holds c.avi, a.mpg, b.txt and sub/d.avi. The expected result is a.mpg then c.avi,
// sorted by name, with the .txt file and the subfolder left out, followed by e.avi in drop order.
TEST_F(FilesTest, DroppedFoldersAddTheirVideosByName) {
    for (const char* name : {"f/c.avi", "f/a.mpg", "f/b.txt", "f/sub/d.avi", "e.avi"}) touch(name);
    ASSERT_TRUE(drop({at("f"), at("e.avi")}));
    expectQueue({at("f/a.mpg"), at("f/c.avi"), at("e.avi")});
    // A folder alone adds its files as jobs, never into Input file.
    form->Edit1->clear();
    ASSERT_TRUE(drop({at("f/sub")}));
    expectQueue({at("f/a.mpg"), at("f/c.avi"), at("e.avi"), at("f/sub/d.avi")});
    EXPECT_EQ(text(form->Edit1), "");
    // Neither drop showed any dialog.
    EXPECT_TRUE(dialogs.shown.empty());
}

// Three of the five files are refused: noext gets no output name, the quote breaks the name rule,
// and the third lies in a working folder. Both good files are still queued, and one warning lists
// the refused ones in drop order, one per line, without a trailing newline.
TEST_F(FilesTest, RefusedFilesAreToldInOneBoxAtTheEnd) {
    for (const char* name : {"ok.avi", "noext", "q\"uote.avi", "out/rdvo/work.avi", "ok2.avi"}) touch(name);
    add("/v/x.avi", at("out/x.mp4"));
    ASSERT_TRUE(drop({at("ok.avi"), at("noext"), at("q\"uote.avi"), at("out/rdvo/work.avi"), at("ok2.avi")}));
    expectQueue({"/v/x.avi", at("ok.avi"), at("ok2.avi")});
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(dialogs.shown.back().msgKind, MsgKind::Warning);
    EXPECT_EQ(messages()[0], "These files were not added:\n" + at("noext") + ": Output file name is empty\n" +
                                 at("q\"uote.avi") +
                                 ": File name must not contain double quotes or control characters\n" +
                                 at("out/rdvo/work.avi") +
                                 ": Input and output files must not be inside a working folder (rdvo)");
}

TEST_F(FilesTest, AFullQueueRefusesTheRestOfADrop) {
    for (std::size_t i = 0; i + 2 < kMaxJobs; ++i) add("/v/" + std::to_string(i) + ".avi");
    for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi"}) touch(name);
    ASSERT_TRUE(drop({at("a.avi"), at("b.avi"), at("c.avi"), at("d.avi")}));
    EXPECT_EQ(form->jobCount(), kMaxJobs);
    EXPECT_EQ(form->queue.job(kMaxJobs - 1).infile, at("b.avi"));
    EXPECT_EQ(messages(), std::vector<std::string>{"The job list is full (101 jobs)"});
}

// A drag carrying only text is refused, and so is a URL drag with an empty list, so drop({})
// returns false.
TEST_F(FilesTest, OtherDragsAreNotTaken) {
    QMimeData data;
    data.setText(QStringLiteral("/v/a.avi"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(drop({}));
}

TEST_F(FilesTest, ATypedInputGetsItsProposalWhenTheFieldIsLeft) {
    touch("typed.avi");
    touch("typed_rdvo.mp4");
    add("/v/q.avi", at("typed1_rdvo.mp4"));
    // The focus-out event goes straight to Edit1 without a real focus change; the lambda returns
    // what Edit2 then holds.
    const auto leave = [&](const std::string& in, const std::string& out) {
        form->Edit1->setText(QString::fromStdString(in));
        form->Edit2->setText(QString::fromStdString(out));
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(form->Edit1, &focusOut);
        return text(form->Edit2);
    };
    // An empty output box gets typed2_rdvo.mp4, since typed_rdvo.mp4 is on disk and typed1 is
    // queued.
    EXPECT_EQ(leave(at("typed.avi"), ""), at("typed2_rdvo.mp4"));
    // A pasted name with a stray blank proposes from the file it names.
    EXPECT_EQ(leave(at("typed.avi") + " ", " "), at("typed2_rdvo.mp4"));
    // An output the user already typed is kept; an empty input, or an input without an extension,
    // proposes nothing.
    EXPECT_EQ(leave(at("typed.avi"), "/v/mine.mp4"), "/v/mine.mp4");
    EXPECT_EQ(leave("", ""), "");
    EXPECT_EQ(leave(at("noext"), ""), "");

    // Add takes that pasted name trimmed, and keeps a blank that belongs to the name.
    add(at("typed.avi") + " ", at("t.mp4"));
    EXPECT_EQ(form->queue.job(1).infile, at("typed.avi"));
    touch("blank.avi ");
    add(at("blank.avi "), at("b.mp4"));
    EXPECT_EQ(form->queue.job(2).infile, at("blank.avi "));
}

// The first job claims /w/a.mp4. The three adds after it are all refused: an input in a working
// folder, /w/./a.mp4, which names the same file as /w/a.mp4, and an output in a working folder.
// The second writer is a warning with an Ok button, and the message gives the path as typed.
TEST_F(FilesTest, AddRefusesWorkingFoldersAndASecondWriterOfAnOutput) {
    add("/v/a.avi", "/w/a.mp4");
    dialogs.shown.clear();
    add("/w/rdvo/a.avi", "/x/a.mp4");
    add("/v/b.avi", "/w/./a.mp4");
    add("/v/c.avi", "/w/rdvo/c.mp4");
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].text, "Input and output files must not be inside a working folder (rdvo)");
    EXPECT_EQ(dialogs.shown[0].msgKind, MsgKind::Error);
    EXPECT_EQ(dialogs.shown[1].text, "Another job in the list writes /w/./a.mp4");
    EXPECT_EQ(dialogs.shown[1].msgKind, MsgKind::Warning);
    EXPECT_EQ(dialogs.shown[1].button, MsgButton::Ok);
    EXPECT_EQ(dialogs.shown[2].text, "Input and output files must not be inside a working folder (rdvo)");
    EXPECT_EQ(form->jobCount(), 1u);
}

TEST_F(FilesTest, TheMenuAddsRemovesAndMovesJobsThatDoNotRun) {
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) touch(name);
    // One scripted answer with three files, used by the first "Add files..." only.
    dialogs.multiAnswers.push_back({at("a.avi"), at("b.avi"), at("c.avi")});
    action(-1, QStringLiteral("Add files..."))->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Kind::OpenFiles);
    // The multi-file chooser offers the same filters as openDialogFilters.
    EXPECT_EQ(dialogs.shown[0].filters.size(), TForm1::openDialogFilters().size());
    expectQueue({at("a.avi"), at("b.avi"), at("c.avi")});
    // Cancelled: nothing changes.
    action(-1, QStringLiteral("Add files..."))->trigger();
    EXPECT_EQ(form->jobCount(), 3u);

    // With no line under the menu, Remove is off; the first line cannot move up and the last
    // cannot move down.
    EXPECT_FALSE(action(-1, QStringLiteral("Remove"))->isEnabled());
    EXPECT_FALSE(action(0, QStringLiteral("Move up"))->isEnabled());
    EXPECT_FALSE(action(2, QStringLiteral("Move down"))->isEnabled());
    action(0, QStringLiteral("Move down"))->trigger();
    expectQueue({at("b.avi"), at("a.avi"), at("c.avi")});
    action(2, QStringLiteral("Move up"))->trigger();
    expectQueue({at("b.avi"), at("c.avi"), at("a.avi")});

    // A failed job's log opens while the file is there; an old one may have been pruned.
    form->queue.set_status(1, {JobState::Failed, {}, "MP4Box.exe ended with exit code 1", at("c.log")});
    EXPECT_FALSE(action(1, QStringLiteral("Open log"))->isEnabled());
    touch("c.log");
    EXPECT_TRUE(action(1, QStringLiteral("Open log"))->isEnabled());

    // The running job stays where it is; its neighbours still move around it.
    form->queue.set_running(true);
    form->queue.set_status(0, {JobState::Running, "pass 1", {}, {}});
    for (const QString& entry : {QStringLiteral("Remove"), QStringLiteral("Move down")})
        EXPECT_FALSE(action(0, entry)->isEnabled()) << entry.toStdString();
    QAction* up = action(1, QStringLiteral("Move up"));
    EXPECT_TRUE(up->isEnabled());
    up->trigger();
    expectQueue({at("c.avi"), at("b.avi"), at("a.avi")});
    action(2, QStringLiteral("Remove"))->trigger();
    expectQueue({at("c.avi"), at("b.avi")});
}

TEST_F(FilesTest, FilesNamedAtStartAreDroppedOnceTheWindowShows) {
    touch("a.avi");
    touch("b.avi");
    // The names are only stored; nothing is queued until the window shows and its pending events
    // run.
    form->openAtStart({at("a.avi"), at("b.avi")});
    EXPECT_EQ(form->jobCount(), 0u);
    form->show();
    QApplication::processEvents();
    expectQueue({at("a.avi"), at("b.avi")});
    // Only once.
    form->hide();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(form->jobCount(), 2u);
}

TEST_F(FilesTest, TheEndOfARunIsToldWhenTheWindowIsNotActive) {
    RecordingNotifier notifier;
    form->setNotifier(&notifier);
    add("/v/a.avi");
    add("/v/b.avi");
    form->show();
    // Another shown window is made active, so the form is not the active window when the runs end.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(form->isActiveWindow());

    // Each call starts a run, gives slot i the state states[i], ends the run and lets pending
    // events be handled.
    const auto runEnds = [&](std::vector<JobState> states) {
        form->queue.set_running(true);
        for (std::size_t i = 0; i < states.size(); ++i) form->queue.set_status(i, {states[i], {}, "why", {}});
        form->queue.set_running(false);
        QApplication::processEvents();
    };
    // All Done gives "Jobs are complete"; a Failed job among Done ones gives "1 job failed"; an
    // Aborted job gives "Canceled by user".
    runEnds({JobState::Done, JobState::Done});
    runEnds({JobState::Failed, JobState::Done});
    runEnds({JobState::Done, JobState::Aborted});
    EXPECT_EQ(notifier.told, (std::vector<std::string>{"Rendavo: Jobs are complete", "Rendavo: 1 job failed",
                                                      "Rendavo: Canceled by user"}));

    // Closed during the run: nothing to tell.
    notifier.told.clear();
    form->queue.set_running(true);
    form->queue.set_running(false);
    // The window is hidden before pending events run, and the notifier then receives nothing.
    form->hide();
    QApplication::processEvents();
    EXPECT_TRUE(notifier.told.empty());
}

} // namespace
