// Start-up: the main window first (it is the application's main window, and its creation
// loads the settings), then the about and settings windows, hidden until asked for.
#include <QApplication>
#include <QIcon>

#include "app/SetUnit.h"
#include "app/Unit1.h"
#include "app/aboutUnit.h"
#include "app/window_style.h"
#include "platform/qt_dialogs.h"
#include "platform/shutdown.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Rendavo"));
    // Ties the windows to the installed menu entry, whose icon a Wayland desktop shows.
    QGuiApplication::setDesktopFileName(QStringLiteral(RENDAVO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/" RENDAVO_APP_ID ".svg")));
    QApplication::setFont(windowFont());

    QtDialogs dialogs;
    PowerOff shutdown;
    TForm1 Form1(dialogs, shutdown);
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
