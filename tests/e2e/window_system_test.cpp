// What only a real window system shows: closing the main window the way a window manager does,
// in the middle of a run, under Xvfb with the xcb platform.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace e2e {
namespace {

TEST(WindowSystem, ClosingDuringARunAsksOnceThenTheProgramEndsWithNothingLeft) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs the xcb platform";
    TempDir dir;
    // Long enough that the close comes while the video tool works.
    const Clip clip = make_clip(dir / "long.mpg", "-f lavfi -i testsrc2=size=720x576:rate=25:duration=60",
                                "-c:v mpeg2video -q:v 4 -an");
    ASSERT_TRUE(clip.ok) << clip.log;

    Session session(built_program_folder());
    TForm1& form = session.form();
    form.show();
    session.choose_and_add(clip.path);
    QObject::connect(&form, &TForm1::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    std::map<pid_t, std::string> tools;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        tools = child_processes();
        if (tools.empty()) return;
        closer.stop();
        // As a window manager's close button does: through the platform window.
        form.windowHandle()->close();
    });
    closer.start(500);
    // A last resort, so a program that does not end fails here instead of hanging the suite.
    QTimer::singleShot(120000, qApp, [] { QCoreApplication::exit(7); });
    form.Button3->click();
    ASSERT_EQ(QApplication::exec(), 0) << "the program did not end after the close";

    const auto questions = std::count_if(session.dialogs().shown.begin(), session.dialogs().shown.end(),
                                         [](const auto& box) { return box.kind == ScriptedDialogs::Kind::Question; });
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(session.dialogs().shown.back().text, "A conversion is running. Stop it and quit?");
    ASSERT_FALSE(tools.empty());
    for (const auto& [pid, name] : tools) EXPECT_TRUE(process_gone(pid)) << name;
    EXPECT_TRUE(child_processes().empty());
    EXPECT_FALSE(fs::exists(dir / "rdvo")) << "nothing of the job is left in the working folder";
}

} // namespace
} // namespace e2e
