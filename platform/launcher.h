#pragma once
// Starting the outside tools and hearing of their end from the event loop. The interface is
// plain C++ so the runner stays plain logic; ProcessLauncher is the real one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LaunchResult {
    enum class Outcome {
        NotStarted, // the tool could not be started; start_error says why
        Exited,     // ended by itself with exit_code
        Signaled,   // ended by the signal `signal`
        Stopped,    // stop() ended it; it was terminated and reaped
    };
    Outcome outcome = Outcome::NotStarted;
    int exit_code = 0;
    int signal = 0;
    std::string start_error;     // the system's reason when not started
    std::string last_error_line; // the last non-empty line the tool wrote to its error stream

    bool succeeded() const { return outcome == Outcome::Exited && exit_code == 0; }
};

struct ToolCall {
    std::vector<std::string> args; // args[0] is the program; no shell ever reads them
    std::string folder;            // the tool's current folder; empty keeps ours
};

// What a running tool tells its caller. Each is called from the event loop, never from inside
// start() or stop().
struct ToolHandlers {
    std::function<void(const std::string& line)> progress; // a line of the progress channel
    std::function<void(const char* data, std::size_t size)> error_output; // its error stream as read
    std::function<void(const LaunchResult& result)> ended; // exactly once
};

class Launcher {
public:
    using Id = int;
    virtual ~Launcher() = default;
    // Starts a tool; a positive id, or 0 with `not_started` filled when it could not start
    // (then no handler is ever called).
    virtual Id start(const ToolCall& call, ToolHandlers handlers, LaunchResult& not_started) = 0;
    // Ends a tool: its process group gets SIGTERM, SIGKILL after a grace time; `ended` follows
    // with Stopped. Nothing happens for an id that has ended.
    virtual void stop(Id id) = 0;
    // The program is going away: every tool ends now, within the grace time, before this
    // returns; no handler is called any more.
    virtual void stop_all_now() = 0;
    // The process id of a running tool, 0 when it has ended.
    virtual int pid(Id id) const = 0;
};

// Each tool runs in a process group of its own, with stdin from /dev/null, its error stream and
// a progress pipe read by socket notifiers, and its end seen through a pidfd: no thread, no
// nested event loop, no polling. A tool gets SIGTERM when the program dies (parent-death
// signal). Needs a QCoreApplication.
class ProcessLauncher final : public Launcher {
public:
    ProcessLauncher();
    ~ProcessLauncher() override;
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;

    Id start(const ToolCall& call, ToolHandlers handlers, LaunchResult& not_started) override;
    void stop(Id id) override;
    void stop_all_now() override;
    int pid(Id id) const override;

    struct Tool;

private:
    void finish(Id id);

    std::vector<std::unique_ptr<Tool>> tools_;
    Id next_id_ = 1;
};

// The environment variable naming the progress channel's descriptor in a tool.
inline constexpr const char* kProgressFdVariable = "RENDAVO_PROGRESS_FD";
