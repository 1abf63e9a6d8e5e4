/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call from the event loop: block() masks them, then the
 * constructor reads them through a signalfd that a socket notifier watches, and calls the form's
 * quitNow. An exit() outside the loop reaches the form's runner through an atexit hook and a
 * file-level pointer, which the destructor clears.
 */
#include "app/quit_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/Unit1.h"

namespace {

sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

TForm1* watchedForm = nullptr;

void endRunAtExit() {
    if (watchedForm != nullptr) watchedForm->runner().end_for_exit();
}

} // namespace

void QuitSignals::block() {
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals(TForm1& form) {
    const sigset_t set = quitSignals();
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this, &form] {
            signalfd_siginfo info{};
            // Reads until the non-blocking descriptor is empty, so the notifier does not fire
            // again for signals already taken.
            while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            form.quitNow();
        });
    }
    // The static registers the hook once, however many objects are built.
    static const bool registered = std::atexit(endRunAtExit) == 0;
    (void)registered;
    watchedForm = &form;
}

QuitSignals::~QuitSignals() {
    watchedForm = nullptr;
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}
