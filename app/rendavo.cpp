// Start-up: the main window first (it is the application's main window, and its creation
// loads the settings), then the about and settings windows, hidden until asked for.
#include <QApplication>
#include <QIcon>

#include "app/SetUnit.h"
#include "app/Unit1.h"
#include "app/aboutUnit.h"
#include "app/quit_signals.h"
#include "app/window_style.h"
#include "jobs/queue_file.h"
#include "platform/desktop_notifier.h"
#include "platform/qt_dialogs.h"
#include "platform/shutdown.h"

int main(int argc, char* argv[]) {
    QuitSignals::block();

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

    const QuitSignals quitSignals(Form1);

    Form1.show();
    return app.exec();
}
