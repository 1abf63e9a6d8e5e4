#pragma once
// Running the tools and ffmpeg/ffprobe from the tests: argument vectors, no shell, output
// captured in files of a private temporary folder.
#include <fcntl.h>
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

extern char** environ;

namespace tooltest {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rendavo-tool-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline RunResult run(const std::vector<std::string>& args) {
    TempDir capture;
    const std::string out_path = capture / "out";
    const std::string err_path = capture / "err";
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
    result.out = read_all(out_path);
    result.err = read_all(err_path);
    return result;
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
