// Start-up: the main window first (it is the application's main window, and its creation
// loads the settings), then the about and settings windows, hidden until asked for.
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/SetUnit.h"
#include "app/Unit1.h"
#include "app/aboutUnit.h"
#include "app/window_style.h"
#include "jobs/queue_file.h"
#include "platform/desktop_notifier.h"
#include "platform/qt_dialogs.h"
#include "platform/shutdown.h"

namespace {

TForm1* runningForm = nullptr;

// Qt ends the program with exit() when its display goes away (a logout): the run ends as on a
// close, so no tool writes on into the working folder.
void endRunAtExit() {
    if (runningForm != nullptr) runningForm->runner().end_for_exit();
}

} // namespace

int main(int argc, char* argv[]) {
    // Blocked before any thread exists, so that every thread leaves them to the descriptor below.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, sig);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    const int signalFd = signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    QApplication app(argc, argv);
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Rendavo"));
    // Ties the windows to the installed menu entry, whose icon a Wayland desktop shows.
    QGuiApplication::setDesktopFileName(QStringLiteral(RENDAVO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/" RENDAVO_APP_ID ".svg")));
    QApplication::setFont(windowFont());

    QtDialogs dialogs;
    PowerOff shutdown;
    DesktopNotifier notifier;
    TForm1 Form1(dialogs, shutdown);
    Form1.setNotifier(&notifier);
    Form1.keepQueue(QueueFilePath());
    // What a file manager's "Open with" passes; QApplication has taken its own options out.
    Form1.openAtStart(std::vector<std::string>(argv + 1, argv + argc));
    TAboutForm AboutForm;
    Tsetform setform;
    Form1.AboutForm = &AboutForm;
    Form1.setform = &setform;
    setform.setHost(&Form1);

    // Closing the main window ends the program, also while a helper window is open.
    AboutForm.setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(&Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // SIGTERM, SIGINT and SIGHUP end the program as closing during a run does, without asking.
    QSocketNotifier quitSignalNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&quitSignalNotifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        Form1.quitNow();
    });
    runningForm = &Form1;
    std::atexit(endRunAtExit);

    Form1.show();
    const int status = app.exec();
    runningForm = nullptr;
    return status;
}
