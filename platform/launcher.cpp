#include "platform/launcher.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/files.h"

extern char** environ;

namespace {

constexpr int kTerminateGraceMs = 2000;
// One wake-up reads at most this much of a tool's error stream, so a tool that writes without
// pause cannot keep the event loop from the user's clicks.
constexpr std::size_t kReadPerWake = 64 * 1024;
// Only the last line is kept; a longer line is cut here. Progress lines are short by contract.
constexpr std::size_t kMaxLineLength = 4096;
// The descriptor the progress channel has in a tool.
constexpr int kProgressFd = 3;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Splits a byte stream into lines; `line` gets each complete one, cut at kMaxLineLength.
class LineSplitter {
public:
    template <typename F>
    void feed(const char* data, std::size_t size, F&& line) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                line(current_);
                current_.clear();
            } else if (current_.size() < kMaxLineLength) {
                current_ += c;
            }
        }
    }
    template <typename F>
    void flush(F&& line) {
        if (!current_.empty()) line(current_);
        current_.clear();
    }

private:
    std::string current_;
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Reads what is there without blocking, at most `limit` bytes; false once the stream has ended.
template <typename F>
bool drain(int fd, std::size_t limit, F&& consume) {
    char buffer[8192];
    std::size_t total = 0;
    while (total < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            consume(buffer, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
    return true;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// True once the child has ended; it stays unreaped, so its pid and process group cannot be
// taken by another process meanwhile.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Waits at most `ms` for the child to end, without an event loop.
void wait_exit(pid_t pid, int pidfd, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!has_exited(pid)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        if (pidfd >= 0) {
            pollfd pfd{pidfd, POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left.count()));
        } else {
            ::usleep(10000);
        }
    }
}

// Moves a descriptor above the ones the child sets up, so setting those cannot overwrite it.
int lift(int fd) { return ::fcntl(fd, F_DUPFD, 10); }

// Starts the tool; returns its pid or the error number as a negative value. Everything the
// child does between fork and exec is async-signal-safe.
pid_t spawn_tool(const ToolCall& call, int stderr_fd, int progress_fd) {
    const std::string program = absolute_path(call.args.front());
    std::vector<char*> argv;
    for (const auto& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const std::string variable = kProgressFdVariable;
    const std::string progress_entry = variable + "=" + std::to_string(kProgressFd);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, (variable + "=").c_str(), variable.size() + 1) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(progress_entry.c_str()));
    envp.push_back(nullptr);

    int exec_pipe[2];
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return -errno;
    UniqueFd exec_read(exec_pipe[0]);
    UniqueFd exec_write(exec_pipe[1]);
    const pid_t parent = ::getpid();
    const char* folder = call.folder.empty() ? nullptr : call.folder.c_str();

    const pid_t pid = ::fork();
    if (pid < 0) return -errno;
    if (pid == 0) {
        ::setpgid(0, 0);
        // The tool must not outlive the program, even when the program is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            ::signal(sig, SIG_DFL);
        const int err = lift(stderr_fd);
        const int progress = lift(progress_fd);
        const int null = ::open("/dev/null", O_RDONLY);
        int failure = 0;
        if (err < 0 || progress < 0 || null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            ::dup2(progress, kProgressFd) < 0 || (folder != nullptr && ::chdir(folder) != 0))
            failure = errno;
        if (failure == 0) {
            // Nothing else of ours is handed on; the exec pipe closes itself on exec.
            ::syscall(SYS_close_range, kProgressFd + 1, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(program.c_str(), argv.data(), envp.data());
            failure = errno;
        }
        [[maybe_unused]] const ssize_t n = ::write(exec_pipe[1], &failure, sizeof failure);
        ::_exit(127);
    }
    // Set here too, so the group exists before anyone signals it.
    ::setpgid(pid, pid);
    exec_write.reset();
    int failure = 0;
    ssize_t n;
    while ((n = ::read(exec_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof failure)) {
        reap(pid);
        return -failure;
    }
    return pid;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Notifiers are deleted later: one may be emitting the signal that ends its tool.
void discard(QObject* object) {
    if (object == nullptr) return;
    if (auto* notifier = qobject_cast<QSocketNotifier*>(object)) notifier->setEnabled(false);
    object->disconnect();
    object->deleteLater();
}

} // namespace

struct ProcessLauncher::Tool {
    Id id = 0;
    pid_t pid = 0;
    UniqueFd pidfd;
    UniqueFd err;
    UniqueFd progress;
    QSocketNotifier* exit_notifier = nullptr;
    QSocketNotifier* err_notifier = nullptr;
    QSocketNotifier* progress_notifier = nullptr;
    QTimer* exit_poll = nullptr; // only for kernels without pidfd
    QTimer* kill_timer = nullptr;
    ToolHandlers handlers;
    LineSplitter err_lines;
    LineSplitter progress_lines;
    std::string last_line;
    bool stopped = false;

    void read_errors(std::size_t limit) {
        const bool open = drain(err.get(), limit, [this](const char* data, std::size_t size) {
            if (handlers.error_output) handlers.error_output(data, size);
            err_lines.feed(data, size, [this](const std::string& line) { keep(line); });
        });
        if (!open && err_notifier != nullptr) err_notifier->setEnabled(false);
    }
    void read_progress(std::size_t limit) {
        const bool open = drain(progress.get(), limit, [this](const char* data, std::size_t size) {
            progress_lines.feed(data, size, [this](const std::string& line) {
                if (handlers.progress) handlers.progress(line);
            });
        });
        if (!open && progress_notifier != nullptr) progress_notifier->setEnabled(false);
    }
    void keep(const std::string& line) {
        if (std::string t = trimmed(line); !t.empty()) last_line = std::move(t);
    }
    ~Tool() {
        for (QObject* o : std::initializer_list<QObject*>{exit_notifier, err_notifier, progress_notifier, exit_poll,
                                                          kill_timer})
            discard(o);
    }
};

ProcessLauncher::ProcessLauncher() = default;

ProcessLauncher::~ProcessLauncher() { stop_all_now(); }

Launcher::Id ProcessLauncher::start(const ToolCall& call, ToolHandlers handlers, LaunchResult& not_started) {
    not_started = {};
    if (call.args.empty() || call.args.front().empty()) {
        not_started.start_error = std::strerror(ENOENT);
        return 0;
    }
    int err_pipe[2];
    int progress_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        not_started.start_error = std::strerror(errno);
        return 0;
    }
    auto tool = std::make_unique<Tool>();
    tool->err.reset(err_pipe[0]);
    UniqueFd err_write(err_pipe[1]);
    if (::pipe2(progress_pipe, O_CLOEXEC) != 0) {
        not_started.start_error = std::strerror(errno);
        return 0;
    }
    tool->progress.reset(progress_pipe[0]);
    UniqueFd progress_write(progress_pipe[1]);
    set_nonblocking(tool->err.get());
    set_nonblocking(tool->progress.get());

    const pid_t pid = spawn_tool(call, err_write.get(), progress_write.get());
    if (pid < 0) {
        not_started.start_error = std::strerror(-pid);
        return 0;
    }
    const Id id = next_id_++;
    tool->id = id;
    tool->pid = pid;
    tool->handlers = std::move(handlers);
    tool->pidfd.reset(open_pidfd(pid));

    Tool* t = tool.get();
    t->err_notifier = new QSocketNotifier(t->err.get(), QSocketNotifier::Read);
    QObject::connect(t->err_notifier, &QSocketNotifier::activated, [t] { t->read_errors(kReadPerWake); });
    t->progress_notifier = new QSocketNotifier(t->progress.get(), QSocketNotifier::Read);
    QObject::connect(t->progress_notifier, &QSocketNotifier::activated, [t] { t->read_progress(kReadPerWake); });
    const auto check_exit = [this, id, pid] {
        if (has_exited(pid)) finish(id);
    };
    if (t->pidfd.get() >= 0) {
        t->exit_notifier = new QSocketNotifier(t->pidfd.get(), QSocketNotifier::Read);
        QObject::connect(t->exit_notifier, &QSocketNotifier::activated, check_exit);
    } else {
        t->exit_poll = new QTimer;
        QObject::connect(t->exit_poll, &QTimer::timeout, check_exit);
        t->exit_poll->start(20);
    }
    tools_.push_back(std::move(tool));
    return id;
}

void ProcessLauncher::stop(Id id) {
    for (auto& tool : tools_) {
        if (tool->id != id || tool->stopped) continue;
        tool->stopped = true;
        ::kill(-tool->pid, SIGTERM);
        tool->kill_timer = new QTimer;
        tool->kill_timer->setSingleShot(true);
        const pid_t pid = tool->pid;
        QObject::connect(tool->kill_timer, &QTimer::timeout, [pid] { ::kill(-pid, SIGKILL); });
        tool->kill_timer->start(kTerminateGraceMs);
    }
}

void ProcessLauncher::finish(Id id) {
    auto it = std::find_if(tools_.begin(), tools_.end(), [id](const auto& t) { return t->id == id; });
    if (it == tools_.end()) return;
    std::unique_ptr<Tool> tool = std::move(*it);
    tools_.erase(it);

    // What the tool wrote before it ended is still in the pipes; a grandchild may keep them
    // open, so read what is there without waiting for their end.
    tool->read_errors(64 * kReadPerWake);
    tool->read_progress(64 * kReadPerWake);
    tool->err_lines.flush([&](const std::string& line) { tool->keep(line); });
    // The leader is dead but unreaped, so the group id is still ours: whatever of a stopped
    // tool's group is left goes now.
    if (tool->stopped) ::kill(-tool->pid, SIGKILL);
    const int status = reap(tool->pid);

    LaunchResult result;
    result.last_error_line = tool->last_line;
    if (tool->stopped) {
        result.outcome = LaunchResult::Outcome::Stopped;
    } else if (WIFSIGNALED(status)) {
        result.outcome = LaunchResult::Outcome::Signaled;
        result.signal = WTERMSIG(status);
    } else {
        result.outcome = LaunchResult::Outcome::Exited;
        result.exit_code = WEXITSTATUS(status);
    }
    const auto ended = std::move(tool->handlers.ended);
    tool.reset();
    if (ended) ended(result);
}

void ProcessLauncher::stop_all_now() {
    std::vector<std::unique_ptr<Tool>> tools = std::move(tools_);
    tools_.clear();
    for (auto& tool : tools) ::kill(-tool->pid, SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    for (auto& tool : tools) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        wait_exit(tool->pid, tool->pidfd.get(), std::max<int>(0, kTerminateGraceMs - static_cast<int>(spent)));
        ::kill(-tool->pid, SIGKILL);
        reap(tool->pid);
    }
}

int ProcessLauncher::pid(Id id) const {
    for (const auto& tool : tools_)
        if (tool->id == id) return tool->pid;
    return 0;
}
