/*
 * Checks two small input widgets and a filter conversion without a main window. The Spinner is set
 * to the range 32–1280 in steps of 16, starts at 320, and mirrors its position into a read-only
 * line edit. Position changes made by the user through the arrow halves or the Up/Down keys must
 * emit clicked. Position changes made by the program must not. RadioGroup is checked the same way
 * for index changes and for keyboard focus. qt_name_filters must turn label and pattern lists into
 * Qt's "label (patterns)" form.
 */
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/RadioGroup.h"
#include "app/Spinner.h"

namespace {

struct SpinnerFixture {
    SpinnerFixture() {
        // At a height of 21, a click at y=3 lands on the upper (up) arrow and a click at y=18 on
        // the lower (down) arrow.
        spinner.resize(15, 21);
        spinner.setRange(32, 1280);
        spinner.setIncrement(16);
        spinner.setPosition(320);
        spinner.setAssociate(&edit);
        edit.setReadOnly(true);
    }
    QLineEdit edit;
    Spinner spinner;
};

TEST(Spinner, StepsStopAtTheEnds) {
    SpinnerFixture f;
    // Eleven steps of 16 from 320 give 320 + 176 = 496.
    for (int i = 0; i < 11; ++i) f.spinner.stepUp();
    EXPECT_EQ(f.spinner.position(), 496);
    EXPECT_EQ(f.edit.text(), "496");
    f.spinner.setPosition(1280);
    f.spinner.stepUp();
    EXPECT_EQ(f.spinner.position(), 1280);
    // One step down from 40 would give 24, which is clamped to the minimum of 32. Another step
    // down stays at 32.
    f.spinner.setPosition(40);
    f.spinner.stepDown();
    EXPECT_EQ(f.spinner.position(), 32);
    f.spinner.stepDown();
    EXPECT_EQ(f.spinner.position(), 32);
    // Out-of-range positions are clamped, and the linked edit shows the clamped value: 5000 gives
    // 1280 and -7 gives 32.
    f.spinner.setPosition(5000);
    EXPECT_EQ(f.edit.text(), "1280");
    f.spinner.setPosition(-7);
    EXPECT_EQ(f.edit.text(), "32");
}

TEST(Spinner, ArrowsAndKeysClickButTheProgramDoesNot) {
    SpinnerFixture f;
    QSignalSpy clicks(&f.spinner, &Spinner::clicked);
    f.spinner.setPosition(480);
    EXPECT_EQ(clicks.count(), 0);

    QTest::mouseClick(&f.spinner, Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(f.spinner.position(), 496);
    QTest::mouseClick(&f.spinner, Qt::LeftButton, {}, QPoint(7, 18));
    EXPECT_EQ(f.spinner.position(), 480);
    // An arrow key pressed in the associated edit steps the spinner just as a key pressed on the
    // spinner itself. Two mouse clicks plus two keys make the four clicks counted.
    QTest::keyClick(&f.edit, Qt::Key_Up);
    EXPECT_EQ(f.edit.text(), "496");
    QTest::keyClick(&f.spinner, Qt::Key_Down);
    EXPECT_EQ(f.edit.text(), "480");
    EXPECT_EQ(clicks.count(), 4);

    // Once the spinner is disabled, neither a key in the edit nor stepUp moves it, and no click is
    // counted.
    f.spinner.setEnabled(false);
    QTest::keyClick(&f.edit, Qt::Key_Up);
    f.spinner.stepUp();
    EXPECT_EQ(f.spinner.position(), 480);
    EXPECT_EQ(clicks.count(), 4);
}

TEST(RadioGroup, UserClicksAndProgramIndex) {
    RadioGroup group("Height of frame:", {"Automatic", "Pixels:"});
    group.setItemIndex(0);
    QSignalSpy clicks(&group, &RadioGroup::clicked);

    // Trace from index 0: setting 0 again does nothing, and setting 1 changes the index and counts
    // a click (1). Setting 1 again does nothing, and 7 is out of range, so the index stays 1.
    // Setting 0 counts a click (2). Setting -1 clears the selection without a click, and so does a
    // second -1. Setting 1 then counts a click (3).
    const std::pair<int, int> programSet[] = {{0, 0}, {1, 1}, {1, 1}, {7, 1}, {0, 0}, {-1, -1}, {-1, -1}, {1, 1}};
    const int clicksAfter[] = {0, 1, 1, 1, 2, 2, 2, 3};
    for (std::size_t i = 0; i < std::size(programSet); ++i) {
        group.setItemIndex(programSet[i].first);
        EXPECT_EQ(group.itemIndex(), programSet[i].second) << "set " << programSet[i].first;
        EXPECT_EQ(clicks.count(), clicksAfter[i]) << "set " << programSet[i].first;
    }

    QTest::mouseClick(group.item(0), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 0);
    EXPECT_EQ(clicks.count(), 4);
    // The keyboard reaches the group through its selected item; the arrows move the selection.
    EXPECT_TRUE(group.item(0)->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(group.item(1)->focusPolicy() & Qt::TabFocus);
    QTest::keyClick(group.item(0), Qt::Key_Down);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_EQ(clicks.count(), 5);
    EXPECT_TRUE(group.item(1)->focusPolicy() & Qt::TabFocus);
    QTest::keyClick(group.item(1), Qt::Key_Down);
    EXPECT_EQ(group.itemIndex(), 1);
}

} // namespace

#include "platform/qt_dialogs.h"

namespace {

// The third label already contains "(*.*)". The expected text shows the pattern once, as "(*)",
// and not twice.
TEST(QtNameFilters, SpellsEachEntryTheQtWay) {
    const std::vector<FileFilter> filters = {{"All supported files", {"*.avi", "*.mpg"}},
                                             {"AVI files", {"*.avi"}},
                                             {"Any files (*.*)", {"*.*"}}};
    // "*.*" would hide files without a dot on Linux, where Windows' "*.*" shows every file.
    EXPECT_EQ(qt_name_filters(filters),
              QStringList({"All supported files (*.avi *.mpg)", "AVI files (*.avi)", "Any files (*)"}));
}

} // namespace
