#include "tools/progress/stop.h"

#include <atomic>
#include <csignal>

namespace stop {
namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

void note_signal(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
}

} // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep libav's and the C library's reads and writes unaware of the signal.
    action.sa_flags = SA_RESTART;
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&signals, signal);
    }
    // A mask inherited from the starting process must not keep the tool from being stopped.
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

void check() {
    const int signal = received.load(std::memory_order_relaxed);
    if (signal != 0) throw Stopped{signal};
}

} // namespace stop
