#include "platform/launcher.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/command_line.h"

extern char** environ;

namespace {

constexpr int kTerminateGraceMs = 2000;
// One wake-up reads at most this much of a tool's error stream, so a tool that writes without
// pause cannot keep the event loop from the user's clicks.
constexpr std::size_t kReadPerWake = 64 * 1024;
// Only the last line is kept; a longer line is cut here.
constexpr std::size_t kMaxLineLength = 4096;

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

// Remembers the last non-empty line of what a tool writes to its error stream.
class LastLine {
public:
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                finish_line();
            } else if (current_.size() < kMaxLineLength) {
                current_ += c;
            }
        }
    }
    std::string take() {
        finish_line();
        return last_;
    }

private:
    void finish_line() {
        const auto first = current_.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const auto last = current_.find_last_not_of(" \t");
            last_ = current_.substr(first, last - first + 1);
        }
        current_.clear();
    }
    std::string current_;
    std::string last_;
};

// Reads what is there without blocking; false once the stream has ended.
bool drain(int fd, LastLine& line, std::size_t limit) {
    char buffer[8192];
    std::size_t total = 0;
    while (total < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            line.feed(buffer, static_cast<std::size_t>(n));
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
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    return std::string(cwd.data()) + "/" + path;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the tool; returns its pid or the error number as a negative value.
pid_t spawn_tool(const std::vector<std::string>& args, const std::string& folder, int stderr_fd) {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, stderr_fd, STDERR_FILENO);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    // Nothing of ours is handed on: only stdin, stdout and stderr.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The tool's own folder becomes its current folder before it is executed, so a relative
    // path has to be made absolute against ours first.
    const std::string program = absolute(args.front());
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    return err == 0 ? pid : -err;
}

} // namespace

struct ProcessLauncher::Wait {
    QEventLoop loop;
    bool stop_requested = false;
};

ProcessLauncher::ProcessLauncher() = default;

ProcessLauncher::~ProcessLauncher() = default;

void ProcessLauncher::stop() {
    if (wait_ == nullptr) return;
    wait_->stop_requested = true;
    wait_->loop.quit();
}

LaunchResult ProcessLauncher::ExecAndWait(const std::string& exe, const std::string& params, std::uint16_t /*show*/) {
    LaunchResult result;
    if (wait_ != nullptr) {
        result.start_error = "another tool is running";
        return result;
    }
    const std::vector<std::string> args = split_command_line(join_command_line(exe, params));
    if (args.empty() || args.front().empty()) {
        result.start_error = std::strerror(ENOENT);
        return result;
    }

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.start_error = std::strerror(errno);
        return result;
    }
    UniqueFd err_read(pipe_fds[0]);
    UniqueFd err_write(pipe_fds[1]);
    ::fcntl(err_read.get(), F_SETFL, ::fcntl(err_read.get(), F_GETFL) | O_NONBLOCK);

    const pid_t pid = spawn_tool(args, tool_folder(exe), err_write.get());
    err_write.reset();
    if (pid < 0) {
        result.start_error = std::strerror(-pid);
        return result;
    }

    Wait wait;
    wait_ = &wait;
    LastLine last_line;
    UniqueFd pidfd(open_pidfd(pid));

    QSocketNotifier err_notifier(err_read.get(), QSocketNotifier::Read);
    QObject::connect(&err_notifier, &QSocketNotifier::activated, [&] {
        if (!drain(err_read.get(), last_line, kReadPerWake)) err_notifier.setEnabled(false);
    });

    std::unique_ptr<QSocketNotifier> exit_notifier;
    QTimer exit_poll; // only for kernels without pidfd
    const auto check_exit = [&] {
        if (has_exited(pid)) wait.loop.quit();
    };
    if (pidfd.get() >= 0) {
        exit_notifier = std::make_unique<QSocketNotifier>(pidfd.get(), QSocketNotifier::Read);
        QObject::connect(exit_notifier.get(), &QSocketNotifier::activated, check_exit);
    } else {
        QObject::connect(&exit_poll, &QTimer::timeout, check_exit);
        exit_poll.start(20);
    }

    // exec() also returns when the application quits (then every later exec() returns at
    // once); the tool is stopped in that case too.
    if (!has_exited(pid)) wait.loop.exec();

    const bool stopped = wait.stop_requested || !has_exited(pid);
    if (stopped) {
        ::kill(-pid, SIGTERM);
        QElapsedTimer since_term;
        since_term.start();
        if (!has_exited(pid)) {
            QEventLoop grace;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &grace, &QEventLoop::quit);
            deadline.start(kTerminateGraceMs);
            const auto quit_on_exit = [&] {
                if (has_exited(pid)) grace.quit();
            };
            if (exit_notifier) {
                QObject::disconnect(exit_notifier.get(), nullptr, nullptr, nullptr);
                QObject::connect(exit_notifier.get(), &QSocketNotifier::activated, quit_on_exit);
            } else {
                QObject::disconnect(&exit_poll, nullptr, nullptr, nullptr);
                QObject::connect(&exit_poll, &QTimer::timeout, quit_on_exit);
            }
            wait_ = nullptr; // a second Abort during the grace time has nothing more to do
            grace.exec();
        }
        // When the application is quitting the loop above returns at once: wait here instead.
        while (!has_exited(pid) && since_term.elapsed() < kTerminateGraceMs) {
            if (pidfd.get() >= 0) {
                pollfd pfd{pidfd.get(), POLLIN, 0};
                ::poll(&pfd, 1, static_cast<int>(kTerminateGraceMs - since_term.elapsed()));
            } else {
                ::usleep(10000);
            }
        }
        // The leader is dead or unreaped here, so the group id is still ours: whatever of the
        // tool's group is left goes now.
        ::kill(-pid, SIGKILL);
    }
    const int status = reap(pid);
    wait_ = nullptr;

    drain(err_read.get(), last_line, 16 * kReadPerWake);
    result.last_error_line = last_line.take();
    if (stopped) {
        result.outcome = LaunchResult::Outcome::Stopped;
    } else if (WIFSIGNALED(status)) {
        result.outcome = LaunchResult::Outcome::Signaled;
        result.signal = WTERMSIG(status);
    } else {
        result.outcome = LaunchResult::Outcome::Exited;
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}
