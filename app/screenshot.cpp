// Draws the main window with a small queue, the same with the job list's menu open and in the
// middle of a run, and the about window into PNG files, for the README. Run it under a real X
// server (Xvfb) so the fonts are rendered as on a desktop.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/JobList.h"
#include "app/Unit1.h"
#include "app/aboutUnit.h"
#include "app/window_style.h"
#include "platform/recording_shutdown.h"
#include "platform/scripted_dialogs.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QApplication::setApplicationDisplayName(QStringLiteral("Rendavo"));
    QApplication::setFont(windowFont());

    ScriptedDialogs dialogs;
    RecordingShutdown shutdown;
    TForm1 form(dialogs, shutdown, "/nonexistent-rendavo-folder", '.');
    for (const char* name : {"/home/me/clips/holiday.avi", "/home/me/clips/birthday.mpg"}) {
        form.Edit1->setText(QString::fromUtf8(name));
        form.Edit2->setText(QString::fromUtf8(name).section(QLatin1Char('.'), 0, 0) + QStringLiteral("_rdvo.mp4"));
        form.Button5Click();
    }
    form.show();
    TAboutForm about;
    about.show();
    QApplication::processEvents();

    // The menu is a window of its own: it is drawn onto the main window where it opens.
    form.ListBox1->setCurrentRow(1);
    const QRect line = form.ListBox1->visualItemRect(form.ListBox1->item(1));
    const QPoint at = form.ListBox1->viewport()->mapTo(&form, line.center());
    QMenu* menu = form.jobMenu(1);
    menu->popup(form.mapToGlobal(at));
    QApplication::processEvents();
    QPixmap withMenu = form.grab();
    {
        QPainter painter(&withMenu);
        const QPixmap shown = menu->grab();
        // Kept inside the picture, as a desktop keeps a menu on the screen.
        const int top = std::min(at.y(), withMenu.height() - shown.height());
        painter.drawPixmap(at.x(), top, shown);
    }
    menu->hide();

    bool saved = form.grab().save(folder + QStringLiteral("/main-window.png")) &&
                 withMenu.save(folder + QStringLiteral("/job-list-menu.png")) &&
                 about.grab().save(folder + QStringLiteral("/about-window.png"));

    // A run as the runner tells it: the second of three jobs in its second pass, the first failed.
    form.Edit1->setText(QStringLiteral("/home/me/clips/concert.avi"));
    form.Edit2->setText(QStringLiteral("/home/me/clips/concert_rdvo.mp4"));
    form.Button5Click();
    form.queue.set_running(true);
    form.queue.set_status(0, {JobState::Failed, {}, "VirtualDub.exe ended with exit code 1: cannot open input file", {}});
    form.queue.set_status(1, {JobState::Running, "pass 2", {}, {}});
    form.Button3->setEnabled(false);
    form.Button7->setEnabled(true);
    RunProgress progress;
    progress.job_number = 2;
    progress.jobs_in_run = 3;
    progress.step = "pass 2";
    progress.job_fraction = 0.71;
    progress.run_fraction = 0.57;
    progress.seconds_left = 41;
    form.run_progress(progress);
    QApplication::processEvents();
    saved = saved && form.grab().save(folder + QStringLiteral("/main-window-running.png"));
    form.queue.set_running(false);
    if (!saved) std::fprintf(stderr, "cannot write the screenshots into %s\n", argv[1]);
    return saved ? 0 : 1;
}
