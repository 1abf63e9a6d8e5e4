// The program as a process a test can signal: the main window over the built program folder,
// with one job (argv[1] into argv[2]) started at once, and the program's own signal handling.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "app/Unit1.h"
#include "app/quit_signals.h"
#include "platform/recording_shutdown.h"
#include "platform/scripted_dialogs.h"

int main(int argc, char* argv[]) {
    QuitSignals::block();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) return 2;
    ScriptedDialogs dialogs;
    RecordingShutdown shutdown;
    TForm1 form(dialogs, shutdown, PROGRAM_DIR);
    QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    const QuitSignals quitSignals(form);
    form.Edit1->setText(QString::fromLocal8Bit(argv[1]));
    form.Edit2->setText(QString::fromLocal8Bit(argv[2]));
    form.Button5->click();
    form.Button3->click();
    return app.exec();
}
