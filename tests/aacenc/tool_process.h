#pragma once
// Running the tools and ffmpeg/ffprobe from the tests: argument vectors, no shell, output
// captured in files of a private temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace tooltest {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline RunResult run(const std::vector<std::string>& args) {
    TempFolder files;
    const std::string out_path = files / "out";
    const std::string err_path = files / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// A tool started as the converter starts it, with its progress channel: the write end of a
// pipe as descriptor 3, named in RENDAVO_PROGRESS_FD. The test reads the lines as they come,
// can signal the tool, and waits for its end.
class ToolProcess {
public:
    struct Options {
        bool progress = true;         // false: no channel and no variable
        std::string progress_fd = ""; // the variable's value when not "3" (a wrong one, say)
        bool close_reader = false;    // the reader goes away before the tool writes
        int blocked_signal = 0;       // started with this signal blocked, as an inherited mask
    };

    explicit ToolProcess(const std::vector<std::string>& args) : ToolProcess(args, Options{}) {}
    ToolProcess(const std::vector<std::string>& args, const Options& options) {
        int channel[2] = {-1, -1};
        if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (capture_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (options.progress) posix_spawn_file_actions_adddup2(&actions, channel[1], 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (options.blocked_signal != 0) {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, options.blocked_signal);
            posix_spawnattr_setsigmask(&attributes, &blocked);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("RENDAVO_PROGRESS_FD=", 0) != 0) env_text.emplace_back(*e);
        if (options.progress) env_text.push_back("RENDAVO_PROGRESS_FD=" + (options.progress_fd.empty() ? "3" : options.progress_fd));
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (options.close_reader) ::close(channel[0]);
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(channel[1]);
        reader_ = options.close_reader ? -1 : channel[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~ToolProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (reader_ >= 0) ::close(reader_);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Reads lines until one begins with `prefix` and is not "<prefix>0 ..." when `past_zero`
    // (a step under way); false when the channel ends first.
    bool wait_for(const std::string& prefix, bool past_zero = false) {
        for (;;) {
            for (; checked_ < lines_.size(); ++checked_) {
                const std::string& line = lines_[checked_];
                if (line.rfind(prefix, 0) == 0 && !(past_zero && line.compare(prefix.size(), 2, "0 ") == 0)) {
                    ++checked_;
                    return true;
                }
            }
            if (!read_more()) return false;
        }
    }

    void signal(int number) { ::kill(pid_, number); }

    // Reads the channel to its end and waits for the tool; its exit status, or minus the signal
    // that killed it (a tool that exits 143 by itself is not one that SIGTERM killed outright).
    int wait() {
        while (read_more()) {
        }
        if (!waited_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            waited_ = true;
        }
        return exit_code_;
    }

    const std::vector<std::string>& lines() const { return lines_; }
    std::string err() const { return read_file(capture_ / "err"); }

private:
    TempFolder capture_;
    pid_t pid_ = -1;
    int reader_ = -1;
    bool waited_ = false;
    int exit_code_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t checked_ = 0;

    bool read_more() {
        if (reader_ < 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(reader_, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(reader_);
            reader_ = -1;
            return false;
        }
        partial_.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }
};

// Files whose names a tool gives its temporary outputs (".tmp<pid>-<n>").
inline std::vector<std::string> temporary_files(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Runs ffmpeg quietly with the given arguments after "-y"; throws when it fails.
inline void ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult result = run(all);
    if (result.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + result.err);
}

// key=value lines of ffprobe for the entries of one stream (or of the format).
inline std::map<std::string, std::string> probe(const std::string& file, const std::string& stream,
                                                const std::string& entries, bool count_frames = false) {
    std::vector<std::string> args{"ffprobe", "-v", "error"};
    if (count_frames) args.push_back("-count_frames");
    if (!stream.empty()) args.insert(args.end(), {"-select_streams", stream});
    args.insert(args.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
    const RunResult result = run(args);
    if (result.exit_code != 0) throw std::runtime_error("ffprobe failed: " + result.err);
    std::map<std::string, std::string> values;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

// One value per line of ffprobe's csv output for a single entry (packet=size, frame=...).
inline std::vector<std::string> probe_list(const std::string& file, const std::string& stream,
                                           const std::string& entries) {
    const RunResult result = run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries,
                                  "-of", "csv=p=0", file});
    if (result.exit_code != 0) throw std::runtime_error("ffprobe failed: " + result.err);
    std::vector<std::string> values;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) values.push_back(line.substr(0, line.find(',')));
    return values;
}

// A full decode; the text of every error it reports, empty for a clean file.
inline std::string decode_errors(const std::string& file) {
    const RunResult result = run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    return result.exit_code == 0 ? result.err : "exit " + std::to_string(result.exit_code) + ": " + result.err;
}

// Files in `dir` other than `keep`: what a failed run must not leave behind.
inline std::vector<std::string> leftovers(const std::filesystem::path& dir, const std::vector<std::string>& keep) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        bool kept = false;
        for (const std::string& k : keep) kept = kept || k == name;
        if (!kept) found.push_back(name);
    }
    return found;
}

} // namespace tooltest
