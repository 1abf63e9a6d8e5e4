// Start-up: the main window first (it is the application's main window, and its creation
// loads the settings), then the about and settings windows, hidden until asked for.
#include <QApplication>

#include "app/SetUnit.h"
#include "app/Unit1.h"
#include "app/aboutUnit.h"
#include "app/window_style.h"
#include "platform/desktop_notifier.h"
#include "platform/qt_dialogs.h"
#include "platform/shutdown.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rendavo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Rendavo"));
    QApplication::setFont(windowFont());

    QtDialogs dialogs;
    PowerOff shutdown;
    DesktopNotifier notifier;
    TForm1 Form1(dialogs, shutdown);
    Form1.setNotifier(&notifier);
    // What a file manager's "Open with" passes; QApplication has taken its own options out.
    Form1.openAtStart(std::vector<std::string>(argv + 1, argv + argc));
    TAboutForm AboutForm;
    Tsetform setform;
    Form1.AboutForm = &AboutForm;
    Form1.setform = &setform;
    setform.setHost(&Form1);

    // Closing the main window ends the program, also while a helper window is open.
    AboutForm.setAttribute(Qt::WA_QuitOnClose, false);

    Form1.show();
    return app.exec();
}
