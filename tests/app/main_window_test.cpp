/*
 * Checks the main window as it starts: each control's place, caption and enabled state, the Tab
 * order, accessible names and the spinner ranges. It then drives the radio groups and their
 * enabling rules, the two file choosers and the Settings and About windows. FormTest builds the
 * window on scripted dialogs: a test scripts a chooser's answer with dialogs.answer before
 * clicking the button, then reads back from dialogs.shown what the dialog was asked with. makeForm
 * rebuilds the window with another decimal separator, which only changes how the quality value is
 * written.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/RadioGroup.h"
#include "app/SetUnit.h"
#include "app/Spinner.h"
#include "app/aboutUnit.h"

#include <filesystem>
#include <fstream>
#include "tests/app/form_fixture.h"

namespace {

// Returns the visible text of an edit, button, group box or label, and an empty string for any
// other widget, so spinners and the job list are expected with "".
std::string captionOf(const QWidget* w) {
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text().toStdString();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title().toStdString();
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text().toStdString();
    return {};
}

// One row of the start-up table: the control's object name, its geometry within its parent, its
// caption, and whether it starts enabled.
struct ControlCase {
    const char* name;
    QRect place; // width -1: a label, which sizes to its text
    const char* caption;
    bool enabled;
};

// Geometries are relative to each control's parent, so Label3 at (20, 32) lies inside GroupBox2,
// not the window. findChild looks controls up by object name.
TEST_F(FormTest, StartsWithEveryControlInPlace) {
    const ControlCase cases[] = {
        {"GroupBox1", {8, 8, 513, 97}, "File", true},
        {"Label1", {21, 29, -1, 0}, "Input file:", true},
        {"Edit1", {97, 27, 368, 21}, "", true},
        {"Button1", {472, 25, 25, 25}, "...", true},
        {"Label2", {21, 61, -1, 0}, "Output file:", true},
        {"Edit2", {97, 59, 368, 21}, "", true},
        {"Button2", {472, 57, 25, 25}, "...", true},
        {"GroupBox2", {8, 112, 513, 97}, "Video presets", true},
        {"Label3", {20, 32, -1, 0}, "Average bitrate:", true},
        {"Edit3", {120, 28, 33, 21}, "176", true},
        {"Label4", {160, 32, -1, 0}, "kbps", true},
        {"Label5", {20, 59, -1, 0}, "Width of frame:", true},
        {"Edit4", {120, 56, 33, 21}, "320", true},
        {"UpDown1", {153, 56, 15, 21}, "", true},
        {"RadioGroup1", {195, 18, 142, 65}, "Height of frame:", true},
        {"Edit5", {280, 55, 35, 21}, "240", false},
        {"UpDown2", {315, 55, 15, 21}, "", false},
        {"RadioGroup3", {344, 18, 161, 65}, "Frame rate:", true},
        {"Edit8", {464, 56, 25, 21}, "19", false},
        {"GroupBox3", {8, 216, 401, 113}, "Audio presets", true},
        {"RadioGroup2", {8, 21, 177, 78}, "Quality mode:", true},
        {"Edit6", {123, 37, 33, 21}, "64", false},
        {"UpDown3", {156, 37, 15, 21}, "", false},
        {"CheckBox2", {200, 32, 97, 17}, "2-pass mode", false},
        {"Edit7", {123, 66, 33, 21}, "0.2", true},
        {"UpDown4", {156, 65, 15, 21}, "", true},
        {"Button3", {416, 224, 105, 25}, "Start", false},
        {"Button7", {416, 256, 105, 25}, "Abort", false},
        {"Button8", {416, 288, 105, 25}, "Settings", true},
        {"Button4", {416, 320, 105, 25}, "About", true},
        {"Label6", {8, 336, -1, 0}, "Job list:", true},
        {"ListBox1", {8, 352, 401, 105}, "", true},
        {"Button5", {416, 352, 105, 25}, "Add", true},
        {"Button6", {416, 384, 105, 25}, "Delete", false},
        {"CheckBox1", {8, 464, 185, 17}, "shutdown computer when finish", true},
        {"CheckBox3", {202, 464, 215, 17}, "Delete intermediate files (rdvo folder)", true},
    };
    EXPECT_EQ(form->windowTitle(), "Rendavo v.0.1.3");
    for (const auto& c : cases) {
        const auto* w = form->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        // A label's width follows its text, so only its top-left corner is compared.
        if (c.place.width() < 0)
            EXPECT_EQ(w->pos(), c.place.topLeft()) << c.name;
        else
            EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(captionOf(w), c.caption) << c.name;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.name;
    }
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 0);
    EXPECT_EQ(form->RadioGroup2->itemIndex(), 1);
    EXPECT_EQ(form->RadioGroup3->itemIndex(), 0);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->CheckBox3->isChecked());
    // The edits beside spinners are read-only, so their values change only through the arrows;
    // bitrate (Edit3) and frame rate (Edit8) are typed.
    EXPECT_TRUE(form->Edit4->isReadOnly() && form->Edit5->isReadOnly() && form->Edit6->isReadOnly() &&
                form->Edit7->isReadOnly());
    EXPECT_FALSE(form->Edit3->isReadOnly() || form->Edit8->isReadOnly());

    struct SpinnerCase {
        Spinner* spinner;
        int min, max, step, position;
    };
    // Each row holds min, max, step and starting position; the positions match the starting texts
    // in the table, such as 320 in Edit4.
    for (const auto& s : {SpinnerCase{form->UpDown1, 32, 1280, 16, 320}, SpinnerCase{form->UpDown2, 32, 1280, 16, 240},
                          SpinnerCase{form->UpDown3, 16, 320, 16, 64}, SpinnerCase{form->UpDown4, 1, 10, 1, 2}}) {
        EXPECT_EQ(s.spinner->min(), s.min) << s.spinner->objectName().toStdString();
        EXPECT_EQ(s.spinner->max(), s.max);
        EXPECT_EQ(s.spinner->increment(), s.step);
        EXPECT_EQ(s.spinner->position(), s.position);
    }
    EXPECT_EQ(form->jobCount(), 0u);
    EXPECT_FALSE(form->running());
}

// Edit7 shows the quality position divided by ten with the window's separator: 2 gives "0,2" and 1
// gives "0,1". Twelve steps up from 1 stop at the maximum 10, shown as "1" with no decimal part.
TEST_F(FormTest, QualityTextUsesTheLocaleSeparator) {
    makeForm(',');
    EXPECT_EQ(text(form->Edit7), "0,2");
    form->UpDown4->setPosition(2);
    form->UpDown4->stepDown();
    EXPECT_EQ(text(form->Edit7), "0,1");
    for (int i = 0; i < 12; ++i) form->UpDown4->stepUp();
    EXPECT_EQ(form->UpDown4->position(), 10);
    EXPECT_EQ(text(form->Edit7), "1");
}

// Captions are not cut off, and a label ends before the control it names begins.
TEST_F(FormTest, CaptionsFitTheirPlaces) {
    // The window is shown first, so the widgets have their style applied before their sizes are
    // measured.
    form->show();
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        // A push button's size hint asks for a minimum width; only its caption must fit.
        const int needed = qobject_cast<QPushButton*>(button)
                               ? button->fontMetrics().horizontalAdvance(button->text()) + 4
                               : button->sizeHint().width();
        EXPECT_LE(needed, button->width()) << button->text().toStdString();
    }
    const std::pair<QLabel*, QWidget*> beside[] = {
        {form->Label1, form->Edit1}, {form->Label2, form->Edit2}, {form->Label3, form->Edit3},
        {form->Label4, form->RadioGroup1}, {form->Label5, form->Edit4}};
    // Each label must end at or before the x of the control to its right; Label4 is checked
    // against RadioGroup1, which follows it in the same group box.
    for (const auto& [label, next] : beside) EXPECT_LE(label->geometry().right(), next->x()) << label->text().toStdString();
    const std::pair<QRadioButton*, QWidget*> items[] = {{form->RadioGroup1->item(1), form->Edit5},
                                                         {form->RadioGroup3->item(1), form->Edit8},
                                                         {form->RadioGroup2->item(0), form->Edit6},
                                                         {form->RadioGroup2->item(1), form->Edit7}};
    for (const auto& [item, edit] : items) {
        // The item lies inside its RadioGroup, so its origin is mapped into the edit's parent so
        // that both rectangles use the same coordinates.
        const QRect onParent(item->mapTo(edit->parentWidget(), QPoint(0, 0)), item->size());
        EXPECT_LE(onParent.right(), edit->x()) << item->text().toStdString();
        // The value edit sits beside its item, not beside the other one.
        EXPECT_TRUE(onParent.top() < edit->geometry().bottom() && edit->y() < onParent.bottom())
            << item->text().toStdString();
    }
}

// A radio button inside a RadioGroup is reported under the group's name, so the expected list
// names each group once.
std::string focusName(QWidget* w) {
    if (auto* group = qobject_cast<RadioGroup*>(w->parentWidget()); group && qobject_cast<QRadioButton*>(w))
        return group->objectName().toStdString();
    return w->objectName().toStdString();
}

TEST_F(FormTest, TabFollowsTheFocusOrder) {
    const std::vector<std::string> expected = {
        "Edit1",    "Edit2",    "Button1",  "Button2",     "UpDown1", "Edit3",   "Edit4",     "RadioGroup1", "Edit5",
        "UpDown2",  "RadioGroup3", "Edit8", "Button3",     "ListBox1", "Button5", "Button6",  "CheckBox1",   "Button7",
        "Button8",  "RadioGroup2", "Edit6", "UpDown3",     "CheckBox2", "Edit7",  "UpDown4",  "Button4",     "CheckBox3"};
    // Every control takes part, disabled ones included; a radio group is one stop.
    std::vector<std::string> chain;
    // The walk follows nextInFocusChain from Edit1 until it returns there, skips the window
    // itself, and stops at 100 entries if the chain never closes. It tests only the TabFocus bit,
    // so disabled controls are counted.
    QWidget* w = form->Edit1;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w != form.get()) chain.push_back(focusName(w));
        w = w->nextInFocusChain();
    } while (w != form->Edit1 && chain.size() < 100);
    EXPECT_EQ(chain, expected);
}

// An edit and its spinner share one spoken name, such as "Width of frame:" for Edit4 and UpDown1.
TEST_F(FormTest, ControlsHaveSpeakableNames) {
    const std::pair<QWidget*, const char*> cases[] = {
        {form->Edit1, "Input file:"},        {form->Edit2, "Output file:"},      {form->Edit3, "Average bitrate:"},
        {form->Edit4, "Width of frame:"},    {form->UpDown1, "Width of frame:"}, {form->Edit5, "Pixels:"},
        {form->UpDown2, "Pixels:"},          {form->Edit8, "Covert to (fps):"},  {form->Edit6, "Bitrate (kbps):"},
        {form->UpDown3, "Bitrate (kbps):"},  {form->Edit7, "Quality:"},          {form->UpDown4, "Quality:"},
        {form->RadioGroup1, "Height of frame:"}, {form->RadioGroup2, "Quality mode:"}, {form->RadioGroup3, "Frame rate:"},
        {form->ListBox1, "Job list:"},       {form->Button3, "Start"},           {form->Button5, "Add"},
    };
    for (const auto& [w, name] : cases) EXPECT_EQ(w->accessibleName().toStdString(), name) << focusName(w);
}

// Real mouse clicks on the items, so the rules run as they would for the user.
TEST_F(FormTest, RadioGroupsEnableTheirValueControls) {
    // Audio: bitrate mode enables the bitrate and 2-pass; quality mode unticks 2-pass.
    QTest::mouseClick(form->RadioGroup2->item(0), Qt::LeftButton);
    EXPECT_TRUE(form->Edit6->isEnabled() && form->UpDown3->isEnabled() && form->CheckBox2->isEnabled());
    EXPECT_FALSE(form->Edit7->isEnabled() || form->UpDown4->isEnabled());
    form->CheckBox2->setChecked(true);
    QTest::mouseClick(form->RadioGroup2->item(1), Qt::LeftButton);
    EXPECT_FALSE(form->CheckBox2->isChecked() || form->CheckBox2->isEnabled() || form->Edit6->isEnabled() ||
                 form->UpDown3->isEnabled());
    EXPECT_TRUE(form->Edit7->isEnabled() && form->UpDown4->isEnabled());
    QTest::mouseClick(form->RadioGroup2->item(0), Qt::LeftButton);
    EXPECT_TRUE(form->CheckBox2->isEnabled());
    EXPECT_FALSE(form->CheckBox2->isChecked());

    QTest::mouseClick(form->RadioGroup1->item(1), Qt::LeftButton);
    EXPECT_TRUE(form->Edit5->isEnabled() && form->UpDown2->isEnabled());
    QTest::mouseClick(form->RadioGroup1->item(0), Qt::LeftButton);
    EXPECT_FALSE(form->Edit5->isEnabled() || form->UpDown2->isEnabled());

    QTest::mouseClick(form->RadioGroup3->item(1), Qt::LeftButton);
    EXPECT_TRUE(form->Edit8->isEnabled());
    QTest::mouseClick(form->RadioGroup3->item(0), Qt::LeftButton);
    EXPECT_FALSE(form->Edit8->isEnabled());
}

// Setting the index that is already current (1) does not run the audio rule, and neither does -1,
// which leaves no item chosen; both leave CheckBox2 ticked. Setting 0 runs it, and setting 255 on
// RadioGroup1 leaves index 1 and enables Edit5.
TEST_F(FormTest, ProgramSetIndexRunsTheRuleOnlyOnAChange) {
    // A ticked box in quality mode shows whether the audio rule ran (it would untick it).
    form->CheckBox2->setChecked(true);
    form->RadioGroup2->setItemIndex(1);
    EXPECT_TRUE(form->CheckBox2->isChecked());
    form->RadioGroup2->setItemIndex(-1);
    EXPECT_EQ(form->RadioGroup2->itemIndex(), -1);
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->Edit7->isEnabled());
    form->RadioGroup2->setItemIndex(0);
    EXPECT_TRUE(form->Edit6->isEnabled());
    EXPECT_FALSE(form->Edit7->isEnabled());
    form->RadioGroup1->setItemIndex(255);
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 1);
    EXPECT_TRUE(form->Edit5->isEnabled());
}

// holiday_rdvo.mp4 and holiday1_rdvo.mp4 are on disk, so choosing holiday.avi proposes
// holiday2_rdvo.mp4.
TEST_F(FormTest, InputChooserProposesAFreeOutputName) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "rendavo_chooser";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "holiday_rdvo.mp4") << "x";
    std::ofstream(dir / "holiday1_rdvo.mp4") << "x";
    const std::string input = (dir / "holiday.avi").string();

    dialogs.answer(input);
    form->Button1Click();
    EXPECT_EQ(text(form->Edit1), input);
    EXPECT_EQ(text(form->Edit2), (dir / "holiday2_rdvo.mp4").string());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const auto& shown = dialogs.shown[0];
    EXPECT_EQ(shown.kind, ScriptedDialogs::Kind::OpenFile);
    // Four filters: the first, "All supported files", covers *.avi and *.mpg, and the last accepts
    // any file. The first opening offers no previous name.
    ASSERT_EQ(shown.filters.size(), 4u);
    EXPECT_EQ(shown.filters[0].description, "All supported files");
    EXPECT_EQ(shown.filters[0].patterns, (std::vector<std::string>{"*.avi", "*.mpg"}));
    EXPECT_EQ(shown.filters[3].description, "Any files (*.*)");
    EXPECT_EQ(shown.last, "");

    // No extension: the output box keeps what it has; the chooser offers the last name.
    dialogs.answer("/my.clips/video");
    form->Button1Click();
    EXPECT_EQ(text(form->Edit1), "/my.clips/video");
    EXPECT_EQ(text(form->Edit2), (dir / "holiday2_rdvo.mp4").string());
    EXPECT_EQ(dialogs.shown[1].last, input);

    // A cancelled chooser leaves Edit1 as it was.
    dialogs.answer(std::nullopt);
    form->Button1Click();
    EXPECT_EQ(text(form->Edit1), "/my.clips/video");
    fs::remove_all(dir);
}

// .mp4 is always appended, even to a name that already ends in .mp4. The second opening is offered
// "/v/clip", the name chosen before, not the one the box showed.
TEST_F(FormTest, OutputChooserAppendsMp4) {
    const std::pair<const char*, const char*> cases[] = {{"/v/clip", "/v/clip.mp4"}, {"/v/clip.mp4", "/v/clip.mp4.mp4"}};
    for (const auto& [chosen, shown] : cases) {
        dialogs.answer(std::string(chosen));
        form->Button2Click();
        EXPECT_EQ(text(form->Edit2), shown);
    }
    EXPECT_EQ(dialogs.shown.back().last, "/v/clip");
    EXPECT_EQ(dialogs.shown.back().filters.size(), 2u);
    EXPECT_EQ(dialogs.shown.back().filters[0].patterns, std::vector<std::string>{"*.mp4"});
    // A cancelled chooser leaves Edit2 unchanged.
    dialogs.answer(std::nullopt);
    form->Button2Click();
    EXPECT_EQ(text(form->Edit2), "/v/clip.mp4.mp4");
}

TEST_F(FormTest, SettingsAndAboutOpenTheirWindows) {
    // Both windows are locals that the form only points to; settings is hidden before the test
    // ends.
    TAboutForm about;
    Tsetform settings;
    form->AboutForm = &about;
    form->setform = &settings;
    form->Button4Click();
    EXPECT_TRUE(about.isVisible());
    about.Button1Click();
    EXPECT_FALSE(about.isVisible());
    form->Button8Click();
    EXPECT_TRUE(settings.isVisible());
    settings.hide();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.Label1->text(), "Rendavo v. 0.1.3");
}

} // namespace
