/*
 * Checks the job list against the queue it shows: slots and lines stay in step through deletes by
 * the user and by the model, the running job cannot be deleted, Add checks the names and converts
 * the presets, and the queue stops at kMaxJobs. It also checks that selecting a line, by mouse or
 * keyboard, puts that job's names and presets back into the controls. Jobs are queued through the
 * fixture's add(), which fills both name boxes and clicks Add, giving each job a distinct default
 * output; clickLine shows the window and clicks the line with the mouse.
 */
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/RadioGroup.h"
#include "app/Spinner.h"
#include "tests/app/form_fixture.h"

namespace {

using Kind = ScriptedDialogs::Kind;

TEST_F(FormTest, QueueKeepsSlotsAndLinesInStep) {
    for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi", "/v/d.avi"}) {
        // name[3] is the letter after "/v/", so a to d get bitrates 100 to 103.
        form->Edit3->setText(QString::number(100 + name[3] - 'a'));
        add(name);
    }
    expectQueue({"/v/a.avi", "/v/b.avi", "/v/c.avi", "/v/d.avi"});
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_TRUE(form->Button6->isEnabled());

    clickLine(1);
    form->Button6Click();
    expectQueue({"/v/a.avi", "/v/c.avi", "/v/d.avi"});
    EXPECT_EQ(form->queue.job(1).bitrate, 102);

    // A finished job leaves through the model: that selects nothing and shows no job.
    form->Edit1->clear();
    // The line follows the model's removal, and Edit1 stays empty because no job is shown.
    form->queue.remove(0);
    expectQueue({"/v/c.avi", "/v/d.avi"});
    EXPECT_EQ(text(form->Edit1), "");

    add("/v/e.avi");
    clickLine(2);
    form->Button6Click();
    expectQueue({"/v/c.avi", "/v/d.avi"});
    // The deleted line took the selection with it.
    form->Button6Click();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "You have not checked an item to delete");
    expectQueue({"/v/c.avi", "/v/d.avi"});

    clickLine(0);
    form->Button6Click();
    clickLine(0);
    form->Button6Click();
    expectQueue({});
    EXPECT_FALSE(form->Button3->isEnabled());
    EXPECT_TRUE(form->Button6->isEnabled());
    form->Button6Click();
    EXPECT_EQ(dialogs.shown.back().kind, Kind::Message);
    EXPECT_EQ(dialogs.shown.back().msgKind, MsgKind::Warning);
    EXPECT_EQ(dialogs.shown.back().text, "You have not checked an item to delete");
}

TEST_F(FormTest, WhileRunningTheRunningJobStays) {
    for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi", "/v/d.avi"}) add(name);
    form->queue.set_running(true);
    // Slot 0 is marked running; Start is turned off by hand and must stay off after the add below.
    form->queue.set_status(0, {JobState::Running, "pass 1", {}, {}});
    form->Button3->setEnabled(false);
    clickLine(0);
    // The running head cannot be deleted, but other lines can, and Add still queues jobs during
    // the run.
    form->Button6Click();
    EXPECT_EQ(dialogs.shown.back().text, "You may not delete currently running job");
    clickLine(2);
    form->Button6Click();
    expectQueue({"/v/a.avi", "/v/b.avi", "/v/d.avi"});
    add("/v/e.avi");
    expectQueue({"/v/a.avi", "/v/b.avi", "/v/d.avi", "/v/e.avi"});
    EXPECT_FALSE(form->Button3->isEnabled());
    // After the run ends (aborted), the head job can go.
    form->queue.set_status(0, {JobState::Aborted, {}, {}, {}});
    form->queue.set_running(false);
    clickLine(0);
    form->Button6Click();
    expectQueue({"/v/b.avi", "/v/d.avi", "/v/e.avi"});
}

// One Add attempt: the message expected (nullptr when the job is queued), the box's button, and
// what both name boxes hold afterwards.
struct NameCase {
    const char* in;
    const char* out;
    const char* message; // nullptr: queued
    MsgButton button;
    const char* inAfter;
    const char* outAfter;
};

// Only-blank names count as empty and their box is cleared to "", while names with real text keep
// their blanks. /v/./a.avi names the same file as /v/a.avi, so it is refused as the output. Empty
// names are reported with a Yes button and the other faults with Ok, all as errors.
TEST_F(FormTest, AddChecksTheNames) {
    const NameCase cases[] = {
        {"", "", "Input file name is empty", MsgButton::Yes, "", ""},
        {" \t ", "/v/o.mp4", "Input file name is empty", MsgButton::Yes, "", "/v/o.mp4"},
        {"/v/a.avi", "\t\t", "Output file name is empty", MsgButton::Yes, "/v/a.avi", ""},
        // Blanks belong to Linux names: neither file exists, so both stay as typed.
        {"/v/a.avi ", " /v/o.mp4", nullptr, MsgButton::Ok, "/v/a.avi ", " /v/o.mp4"},
        {"/v/a.avi", "/v/./a.avi", "Output file must differ from input file", MsgButton::Ok, "/v/a.avi", "/v/./a.avi"},
        {"/v/\"a.avi", "/v/o.mp4", "File name must not contain double quotes or control characters", MsgButton::Ok,
         "/v/\"a.avi", "/v/o.mp4"},
    };
    for (const auto& c : cases) {
        const std::size_t before = form->jobCount();
        dialogs.shown.clear();
        add(c.in, c.out);
        EXPECT_EQ(text(form->Edit1), c.inAfter);
        EXPECT_EQ(text(form->Edit2), c.outAfter);
        if (!c.message) {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(form->jobCount(), before + 1);
            EXPECT_EQ(form->queue.job(before).infile, c.inAfter);
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.message;
        EXPECT_EQ(dialogs.shown[0].kind, Kind::Message);
        EXPECT_EQ(dialogs.shown[0].msgKind, MsgKind::Error);
        EXPECT_EQ(dialogs.shown[0].text, c.message);
        EXPECT_EQ(dialogs.shown[0].button, c.button);
        EXPECT_EQ(form->jobCount(), before);
    }
}

TEST_F(FormTest, ConversionErrorsEndAddInTheDefaultErrorBox) {
    // Item 1 enables the frame-rate box, filled below with "fast". Each message names only the
    // bitrate text, so the bitrate is converted first and its failure ends Add.
    form->RadioGroup3->setItemIndex(1);
    const std::pair<const char*, const char*> cases[] = {
        {"17x6", "'17x6' is not a valid integer value."}, {"", "'' is not a valid integer value."}};
    for (const auto& [bitrate, shown] : cases) {
        dialogs.shown.clear();
        form->Edit3->setText(bitrate);
        form->Edit8->setText("fast");
        add("/v/a.avi");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Kind::DefaultError);
        EXPECT_EQ(dialogs.shown[0].text, shown);
        expectQueue({});
        // No job was queued, so Start stays off.
        EXPECT_FALSE(form->Button3->isEnabled());
    }
    form->Edit3->setText("176");
    form->Edit8->setText("25");
    add("/v/a.avi");
    expectQueue({"/v/a.avi"});
}

TEST_F(FormTest, AFullQueueRefusesTheNextJob) {
    // kMaxJobs adds pass without any dialog; the next one is refused with a warning, and slot 100
    // still holds /v/100.avi.
    for (std::size_t i = 0; i < kMaxJobs; ++i) add("/v/" + std::to_string(i) + ".avi");
    EXPECT_TRUE(dialogs.shown.empty());
    add("/v/one-more.avi");
    EXPECT_EQ(form->jobCount(), kMaxJobs);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].msgKind, MsgKind::Warning);
    EXPECT_EQ(dialogs.shown[0].text, "The job list is full (101 jobs)");
    EXPECT_EQ(form->queue.job(100).infile, "/v/100.avi");
}

// Select puts a job's presets back, whatever the controls show meanwhile.
TEST_F(FormTest, SelectRestoresTheJobsPresets) {
    // Each round rebuilds the window with one separator; the job keeps "0.3" either way, and only
    // Edit7 shows the window's separator.
    for (const char separator : {'.', ','}) {
        makeForm(separator);
        // "0900" is stored as 900 and shown as "900" when the job is selected.
        form->Edit3->setText("0900");
        for (int i = 0; i < 60; ++i) form->UpDown1->stepUp(); // stops at 1280
        form->RadioGroup1->setItemIndex(1);
        // Height 240 plus one step of 16 gives 256.
        form->UpDown2->stepUp();
        form->UpDown4->stepUp(); // quality 3
        form->RadioGroup3->setItemIndex(1);
        form->Edit8->setText("25");
        add("/v/q.avi", "/v/q.mp4");
        form->RadioGroup2->setItemIndex(0);
        // 64 plus one step of 16 gives 80, stored in the job as "80000".
        form->UpDown3->stepUp(); // 80 kbps
        form->CheckBox2->setChecked(true);
        add("/v/b.avi", "/v/b.mp4");
        ASSERT_EQ(form->jobCount(), 2u);
        EXPECT_EQ(form->queue.job(0).nrquality, "0.3");
        EXPECT_EQ(form->queue.job(0).width, "1280");
        EXPECT_EQ(form->queue.job(1).nrbitrate, "80000");

        clickLine(0);
        EXPECT_EQ(text(form->Edit1), "/v/q.avi");
        EXPECT_EQ(text(form->Edit2), "/v/q.mp4");
        EXPECT_EQ(text(form->Edit3), "900");
        EXPECT_EQ(text(form->Edit4), "1280");
        EXPECT_EQ(form->RadioGroup1->itemIndex(), 1);
        EXPECT_TRUE(form->Edit5->isEnabled());
        EXPECT_EQ(text(form->Edit5), "256");
        EXPECT_EQ(form->RadioGroup2->itemIndex(), 1);
        EXPECT_EQ(form->UpDown4->position(), 3);
        EXPECT_EQ(text(form->Edit7), separator == ',' ? "0,3" : "0.3");
        EXPECT_FALSE(form->CheckBox2->isChecked());
        EXPECT_FALSE(form->CheckBox2->isEnabled());
        EXPECT_EQ(form->RadioGroup3->itemIndex(), 1);
        EXPECT_EQ(text(form->Edit8), "25");

        clickLine(1);
        EXPECT_EQ(form->RadioGroup2->itemIndex(), 0);
        EXPECT_EQ(form->UpDown3->position(), 80);
        EXPECT_EQ(text(form->Edit6), "80");
        EXPECT_TRUE(form->CheckBox2->isChecked());
        EXPECT_TRUE(form->CheckBox2->isEnabled());

        // The arrows go on from the width the job showed.
        form->UpDown1->stepDown();
        // From 1280, one step down of 16 gives 1264.
        EXPECT_EQ(text(form->Edit4), "1264");
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

TEST_F(FormTest, KeyboardSelectionShowsTheJob) {
    add("/v/a.avi", "/v/a.mp4");
    add("/v/b.avi", "/v/b.mp4");
    clickLine(0);
    EXPECT_EQ(text(form->Edit2), "/v/a.mp4");
    // Down moves the current line to 1, and the boxes show job 1 as a click would.
    QTest::keyClick(form->ListBox1, Qt::Key_Down);
    EXPECT_EQ(text(form->Edit1), "/v/b.avi");
    EXPECT_EQ(text(form->Edit2), "/v/b.mp4");
}

} // namespace
