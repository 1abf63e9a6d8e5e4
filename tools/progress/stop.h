#pragma once
// Stopping a tool cleanly on SIGTERM (and SIGINT, SIGHUP): the handler only notes the signal;
// the work checks at each frame or block and unwinds with Stopped, so that every temporary
// output is removed by its owner on the way out, and the tool exits with 128 + the signal
// (143 for SIGTERM).
namespace stop {

// Thrown by check(). Deliberately not a std::exception: no error handler on the way may turn
// a stop into a failure message.
struct Stopped {
    int signal;
};

// Installs the handlers and unblocks the signals; call once at the start of main(), before
// any thread is started.
void install();
// Throws Stopped when a stop signal arrived.
void check();
// The exit status for a Stopped: 128 + its signal.
inline int exit_status(const Stopped& stopped) { return 128 + stopped.signal; }

} // namespace stop
