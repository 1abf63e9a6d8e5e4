#pragma once
// Starting one outside tool and waiting for it while the windows stay alive. The interface is
// plain C++ so the runner can drive it without Qt; ProcessLauncher is the real one.
#include <cstdint>
#include <memory>
#include <string>

struct LaunchResult {
    enum class Outcome {
        NotStarted, // the tool could not be started; start_error says why
        Exited,     // ended by itself with exit_code
        Signaled,   // ended by the signal `signal`
        Stopped,    // the wait was stopped; the tool was terminated and reaped
    };
    Outcome outcome = Outcome::NotStarted;
    int exit_code = 0;
    int signal = 0;
    std::string start_error;     // the system's reason when not started
    std::string last_error_line; // the last non-empty line the tool wrote to its error stream

    bool succeeded() const { return outcome == Outcome::Exited && exit_code == 0; }
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Runs `"<exe>" <params>` with the tool's folder as current folder and returns when it has
    // ended or stop() was called. `show` is accepted for callers that pass a window state;
    // tools have no windows here.
    virtual LaunchResult ExecAndWait(const std::string& exe, const std::string& params, std::uint16_t show) = 0;
    // Ends a wait in progress at once. Does nothing when no tool is being waited for.
    virtual void stop() = 0;
};

// Spawns the tool in a process group of its own, stdin from /dev/null, its error stream read
// for the last line, and waits in a nested event loop woken by the tool's exit (a pidfd) and by
// every window event: no busy loop, no thread. A stopped tool gets SIGTERM, SIGKILL after 2 s,
// and is reaped, together with its process group. Needs a QCoreApplication.
class ProcessLauncher final : public Launcher {
public:
    ProcessLauncher();
    ~ProcessLauncher() override;
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;

    LaunchResult ExecAndWait(const std::string& exe, const std::string& params, std::uint16_t show) override;
    void stop() override;

    struct Wait;

private:
    Wait* wait_ = nullptr; // the call in progress, owned by its stack frame
};
