// The queue kept between sessions, as the window saves and offers it.
#include <QApplication>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include "jobs/queue_file.h"
#include "tests/app/form_fixture.h"

namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class SavedQueueTest : public FormTest {
protected:
    // Removes anything left in the folder before creating it, so each test starts with no queue
    // file. The "state" folder is not made here: saving has to create it, and the failed-save test
    // puts a plain file in its place.
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        FormTest::SetUp();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A new session: a new window on the same file.
    void restart() {
        // Only the list of shown dialogs is cleared, not the queued replies. A reply pushed before
        // restart therefore answers the new window's restore question. The first test pushes no
        // reply and still expects its jobs back.
        dialogs.shown.clear();
        makeForm('.');
        form->keepQueue(file_);
    }

    // Reads the whole file as raw bytes. It returns an empty string when the file cannot be
    // opened.
    std::string contents() const {
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The process id in the folder name keeps concurrent runs of the test binary from sharing one
    // queue file.
    fs::path dir_ = fs::path(testing::TempDir()) / ("rendavo_saved_queue-" + std::to_string(::getpid()));
    std::string file_ = (dir_ / "state" / "queue").string();
};

// Trace: a is added at bitrate 900, and b and c at 500. a is marked Failed and b Running, then c
// moves to the front. The saved order is therefore c, a, b. After the restart, index 1 is a, still
// Failed with its reason and log, and index 2 is b, which is back to Queued.
TEST_F(SavedQueueTest, EveryChangeIsSavedAndYesBringsTheJobsBack) {
    form->keepQueue(file_);
    EXPECT_TRUE(dialogs.shown.empty()) << "nothing to offer without a file";
    form->Edit3->setText("900");
    add("/v/a.avi");
    form->Edit3->setText("500");
    add("/v/b.avi");
    add("/v/c.avi");
    // No explicit save is called: each add alone has to leave the file holding every job so far.
    EXPECT_EQ(ReadQueueFile(file_).size(), 3u);
    form->queue.set_status(0, {JobState::Failed, {}, "MP4Box.exe ended with exit code 1", "/logs/a.log"});
    form->queue.set_status(1, {JobState::Running, "pass 2", {}, {}});
    form->queue.move(2, 0);
    // The status changes and the move also reach the file, so c is first there.
    const std::vector<SavedJob> saved = ReadQueueFile(file_);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].job.infile, "/v/c.avi");

    restart();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Kind::Question);
    EXPECT_EQ(dialogs.shown[0].text, "Restore the 3 jobs left in the queue?");
    expectQueue({"/v/c.avi", "/v/a.avi", "/v/b.avi"});
    EXPECT_EQ(form->queue.job(1).bitrate, 900);
    EXPECT_EQ(form->queue.job(2).bitrate, 500);
    EXPECT_EQ(form->queue.status(1).state, JobState::Failed);
    EXPECT_EQ(form->queue.status(1).reason, "MP4Box.exe ended with exit code 1");
    EXPECT_EQ(form->queue.status(1).log, "/logs/a.log");
    // The job that ran when the program went comes back waiting.
    EXPECT_EQ(form->queue.status(2).state, JobState::Queued);
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_TRUE(form->Button6->isEnabled());
}

// Answering No leaves an empty list and deletes the file. The next add then creates the file again
// with one job.
TEST_F(SavedQueueTest, NoRemovesTheFile) {
    form->keepQueue(file_);
    add("/v/a.avi");
    dialogs.replies.push_back(false);
    restart();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(form->jobCount(), 0u);
    EXPECT_FALSE(fs::exists(file_));
    // The new session's queue is kept from its first change on.
    add("/v/b.avi");
    EXPECT_EQ(ReadQueueFile(file_).size(), 1u);
}

// Three unreadable files are tried: the good file cut in half, a few foreign bytes, and the good
// body under a version one above kQueueFileVersion. Each must give exactly one warning that names
// the reason and the ".bad" path, and restore no jobs. The original must be gone, and its exact
// bytes must now be in file_ + ".bad".
TEST_F(SavedQueueTest, AFileThatCannotBeTakenBackIsSetAsideWithOneWarning) {
    form->keepQueue(file_);
    add("/v/a.avi");
    const std::string good = contents();
    // Keeps everything from the first newline on and puts a higher version header in front of it.
    const std::string newer = "rendavo-queue " + std::to_string(kQueueFileVersion + 1) + good.substr(good.find('\n'));
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() / 2), "is damaged"},
        {"\x7f" "ELF\n", "is damaged"},
        {newer, "newer"},
    };
    for (const auto& [text, says] : cases) {
        // Binary mode with truncation writes exactly these bytes, replacing the previous case's
        // file.
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
        restart();
        ASSERT_EQ(dialogs.shown.size(), 1u) << says;
        EXPECT_EQ(dialogs.shown[0].kind, Kind::Message);
        EXPECT_EQ(dialogs.shown[0].msgKind, MsgKind::Warning);
        EXPECT_NE(dialogs.shown[0].text.find(says), std::string::npos) << dialogs.shown[0].text;
        EXPECT_NE(dialogs.shown[0].text.find(file_ + ".bad"), std::string::npos) << dialogs.shown[0].text;
        EXPECT_EQ(form->jobCount(), 0u);
        EXPECT_FALSE(fs::exists(file_));
        std::ifstream bad(file_ + ".bad", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bad), {}), text);
    }
}

TEST_F(SavedQueueTest, AFailedSaveIsToldOnceAndTheQueueGoesOn) {
    // A file where the state folder should be: the queue can never be written.
    std::ofstream(dir_ / "state") << "x";
    form->keepQueue(file_);
    // Drops whatever keepQueue showed, so only the save warnings are counted.
    dialogs.shown.clear();
    add("/v/a.avi");
    add("/v/b.avi");
    // Lets queued events run before counting, so a warning delivered through the event loop is
    // counted as well.
    QApplication::processEvents();
    // Both jobs stay in the list even though nothing could be saved, and two failed saves give one
    // warning.
    EXPECT_EQ(form->jobCount(), 2u);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].msgKind, MsgKind::Warning);
    EXPECT_NE(dialogs.shown[0].text.find("Cannot save the queue"), std::string::npos) << dialogs.shown[0].text;
}

} // namespace
