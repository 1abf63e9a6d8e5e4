#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) end the program the way
// closing its window during a run does, without the question: the tools end, the running job's
// files go, the program exits. So does losing the display, which Qt answers with exit().
class TForm1;

class QuitSignals {
public:
    // First thing in main, before any thread exists, so that every thread leaves the signals
    // to the descriptor the event loop reads.
    static void block();
    // Watches for them from the event loop, for as long as this object lives.
    explicit QuitSignals(TForm1& form);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    int fd_ = -1;
    class QSocketNotifier* notifier_ = nullptr;
};
