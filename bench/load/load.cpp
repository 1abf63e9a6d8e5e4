// A long queue run to its end through the main window: jobs of a 1-second 160x120 clip are
// added with Add into a few shared output folders and some folders of their own, Start runs
// them with the bundled tools and "Delete intermediate files" ticked. Afterwards it checks that
// every output plays, that no rdvo folder and no process is left, and that the program holds
// the same file descriptors as before the run; after every job it samples the program's memory
// (VmRSS, VmHWM and the heap in use) and prints how the series moves from job to job.
//
//   bench_load [jobs] [--program DIR] [--csv FILE] [--keep]
//       jobs      queue length, 1..101 (default 100)
//       --program the program folder with rendavo.ini, xvid.res and the tools
//       --csv     writes the per-job samples there
//       --keep    leaves the work folder in /tmp for a look
//   Exit status 1 when a check fails or the memory keeps growing.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/JobList.h"
#include "app/Spinner.h"
#include "app/Unit1.h"
#include "jobs/job.h"
#include "platform/recording_shutdown.h"
#include "platform/scripted_dialogs.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Memory that keeps rising by more than this per job over the second half of the run counts as
// growth. The first half is left out: allocator pools and Qt's caches fill up there.
constexpr double kRssGrowthLimitKbPerJob = 4.0;
constexpr double kHeapGrowthLimitKbPerJob = 1.0;

struct MemorySample {
    long rss_kb = 0;
    long hwm_kb = 0;
    double heap_kb = 0; // bytes handed out by malloc and not yet freed
};

long status_field_kb(const std::string& status, const char* name) {
    const auto at = status.find(name);
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
}

MemorySample sample_memory() {
    std::ifstream in("/proc/self/status");
    std::stringstream text;
    text << in.rdbuf();
    const std::string status = text.str();
    MemorySample sample;
    sample.rss_kb = status_field_kb(status, "VmRSS:");
    sample.hwm_kb = status_field_kb(status, "VmHWM:");
    sample.heap_kb = static_cast<double>(mallinfo2().uordblks) / 1024.0;
    return sample;
}

// The open descriptors and what each refers to, without the one used to list them.
std::map<int, std::string> open_fds() {
    std::map<int, std::string> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own) continue;
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::string(entry->d_name);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        fds[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
    }
    ::closedir(dir);
    return fds;
}

// The descriptors once Qt's painting helpers are gone. Painting a large area (the job list's
// scroll bar, for one) hands work to the global thread pool, whose threads each hold an event
// loop with two eventfds and leave by themselves after 30 s idle; waiting for them here makes
// the count the program's own, whatever the run's length.
std::map<int, std::string> settled_fds() {
    QThreadPool::globalInstance()->waitForDone();
    return open_fds();
}

// Processes whose parent is this one, zombies included. With this process a sub-reaper, a
// tool's orphaned children end up here as well.
std::vector<std::string> child_processes() {
    std::vector<std::string> children;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        const auto open = stat.find('(');
        if (ppid == self) children.push_back(pid + " " + stat.substr(open, close - open + 1) + " " + state);
    }
    return children;
}

struct Run {
    int status = -1; // exit code, or -1 when it did not start or did not exit normally
    std::string output;
};

// Runs a helper program (ffmpeg, ffprobe) from an argument vector and collects its stdout and
// stderr together.
Run run(const std::vector<std::string>& args) {
    Run result;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (err != 0) {
        ::close(pipe_fds[0]);
        result.output = args[0] + ": " + std::strerror(err);
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

bool make_clip(const fs::path& path, const std::vector<std::string>& codec_args) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                     "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"};
    args.insert(args.end(), codec_args.begin(), codec_args.end());
    args.push_back(path.string());
    const Run r = run(args);
    if (r.status != 0) std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), r.output.c_str());
    return r.status == 0;
}

// Why an output does not play, or nullopt. A video and an audio stream and a length are enough
// for every file; `decode` also decodes all of it and wants no complaint on the way.
std::optional<std::string> unplayable(const fs::path& file, bool decode) {
    const Run probe = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of",
                           "default=noprint_wrappers=1", file.string()});
    if (probe.status != 0) return "ffprobe: " + probe.output;
    if (probe.output.find("codec_type=video") == std::string::npos) return "no video stream";
    if (probe.output.find("codec_type=audio") == std::string::npos) return "no audio stream";
    const auto at = probe.output.find("duration=");
    if (at == std::string::npos || std::strtod(probe.output.c_str() + at + 9, nullptr) < 0.5)
        return "too short: " + probe.output;
    if (!decode) return std::nullopt;
    const Run full = run({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"});
    if (full.status != 0 || !full.output.empty()) return "decoding: " + full.output;
    return std::nullopt;
}

// Least-squares slope of the series from index `from` on, per job.
double slope(const std::vector<double>& values, std::size_t from) {
    const std::size_t n = values.size() - from;
    if (n < 2) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = from; i < values.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += values[i];
        sxx += x * x;
        sxy += x * values[i];
    }
    const double dn = static_cast<double>(n);
    return (dn * sxy - sx * sy) / (dn * sxx - sx * sx);
}

// The median of the slopes between every two samples from index `from` on: a steady rise
// shows, a single step (a cache filled once) does not.
double trend(const std::vector<double>& values, std::size_t from) {
    std::vector<double> slopes;
    for (std::size_t i = from; i < values.size(); ++i)
        for (std::size_t j = i + 1; j < values.size(); ++j)
            slopes.push_back((values[j] - values[i]) / static_cast<double>(j - i));
    if (slopes.empty()) return 0;
    const auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

struct Options {
    int jobs = 100;
    std::string program = RENDAVO_PROGRAM_DIR;
    std::string csv;
    bool keep = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            options.program = argv[++i];
        } else if (arg == "--csv" && i + 1 < argc) {
            options.csv = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
            options.jobs = std::atoi(arg.c_str());
        } else {
            return std::nullopt;
        }
    }
    if (options.jobs < 1 || options.jobs > static_cast<int>(kMaxJobs)) return std::nullopt;
    return options;
}

class Checks {
public:
    void check(bool ok, const std::string& what, const std::string& detail = {}) {
        std::printf("%-44s %s%s%s\n", what.c_str(), ok ? "ok" : "FAILED", detail.empty() ? "" : "  ", detail.c_str());
        ok_ = ok_ && ok;
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

std::string fd_difference(const std::map<int, std::string>& before, const std::map<int, std::string>& after) {
    std::string text;
    for (const auto& [fd, target] : after)
        if (!before.count(fd) || before.at(fd) != target) text += "\n    new " + std::to_string(fd) + " -> " + target;
    for (const auto& [fd, target] : before)
        if (!after.count(fd) || after.at(fd) != target) text += "\n    gone " + std::to_string(fd) + " -> " + target;
    return text;
}

// One line per series; true when the trend over the second half stays within `limit` (a
// limit of 0 only shows the series).
bool report_series(const char* name, const std::vector<double>& values, double limit) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    const double rise = trend(values, half);
    std::printf("  %-13s %9.1f %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f", name, values.front(), values.back(), *lo, *hi,
                slope(values, 0), slope(values, half), rise);
    if (limit > 0) std::printf("  (limit %.2f)", limit);
    std::printf("\n");
    return limit <= 0 || rise <= limit;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "usage: %s [jobs 1..%zu] [--program DIR] [--csv FILE] [--keep]\n", argv[0], kMaxJobs);
        return 2;
    }
    const Options options = *parsed;
    // Whatever a tool leaves running after its own end is re-parented here and shows up below.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    char pattern[] = "/tmp/rendavo-load.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    const fs::path in = work / "in";
    const fs::path out = work / "out";
    fs::create_directories(in);
    const std::vector<fs::path> clips = {in / "clip.avi", in / "clip.mpg"};
    if (!make_clip(clips[0], {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "2"}) ||
        !make_clip(clips[1], {"-c:v", "mpeg2video", "-q:v", "4", "-c:a", "mp2", "-ac", "2", "-f", "mpeg"}))
        return 1;

    // Four jobs in five share one of three folders; the fifth has a folder of its own.
    std::vector<fs::path> outputs;
    for (int i = 0; i < options.jobs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "job%03d.mp4", i);
        const fs::path folder = i % 5 == 4 ? out / ("own" + std::to_string(i)) : out / ("shared" + std::to_string(i % 3));
        fs::create_directories(folder);
        outputs.push_back(folder / name);
    }

    ScriptedDialogs dialogs;
    RecordingShutdown shutdown;
    TForm1 form(dialogs, shutdown, options.program, '.');
    for (const auto& shown : dialogs.shown) std::printf("at start-up: %s\n", shown.text.c_str());
    const std::size_t startup_boxes = dialogs.shown.size();
    form.UpDown1->setPosition(160);
    form.CheckBox3->setChecked(true);
    form.CheckBox1->setChecked(false);
    form.show();
    QCoreApplication::processEvents();

    const std::map<int, std::string> fds_at_start = settled_fds();
    const MemorySample at_start = sample_memory();

    double heap_halfway = 0;
    for (int i = 0; i < options.jobs; ++i) {
        if (i == options.jobs / 2) heap_halfway = sample_memory().heap_kb;
        form.Edit1->setText(QString::fromStdString(clips[static_cast<std::size_t>(i) % clips.size()].string()));
        form.Edit2->setText(QString::fromStdString(outputs[static_cast<std::size_t>(i)].string()));
        form.Button5->click();
    }
    const bool all_added = form.jobCount() == static_cast<std::size_t>(options.jobs) &&
                           dialogs.shown.size() == startup_boxes;
    // The emptying queue gives heap back job by job, which would hide a leak of that size, so
    // what a queued job holds is taken off the samples. It is measured over the second half of
    // the Adds, past what the first line and the scroll bar cost once. A job's slot keeps a
    // moved-down copy when the queue advances, so the figure is a little more than a job gives
    // back: the corrected series rises by some 0.1 KB per job with nothing leaking.
    const int second_half = options.jobs - options.jobs / 2;
    const double queued_job_kb = options.jobs >= 2 ? (sample_memory().heap_kb - heap_halfway) / second_half : 0.0;

    // The runner takes a job's line away once the job and its clean-up are done.
    std::vector<MemorySample> samples;
    std::size_t fewest_fds = SIZE_MAX;
    std::size_t most_fds = 0;
    std::size_t jobs_with_children = 0;
    QObject::connect(form.ListBox1->model(), &QAbstractItemModel::rowsRemoved, [&] {
        samples.push_back(sample_memory());
        const std::size_t fds = open_fds().size();
        fewest_fds = std::min(fewest_fds, fds);
        most_fds = std::max(most_fds, fds);
        if (!child_processes().empty()) ++jobs_with_children;
    });

    QElapsedTimer clock;
    clock.start();
    form.Button3->click();
    while (form.runActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    const std::map<int, std::string> fds_at_end = settled_fds();
    const std::vector<std::string> children = child_processes();
    const MemorySample at_end = sample_memory();

    std::set<fs::path> folders;
    for (const auto& output : outputs) folders.insert(output.parent_path());
    std::printf("jobs: %d (1 s 160x120 AVI/MPG -> 160 px wide MP4), %zu output folders, %.1f s, %.2f s per job\n",
                options.jobs, folders.size(), seconds, seconds / options.jobs);
    Checks checks;
    checks.check(all_added, "every job added without a message");
    const std::string last_box = dialogs.shown.size() > startup_boxes ? dialogs.shown.back().text : "(none)";
    checks.check(dialogs.shown.size() == startup_boxes + 1 && last_box == "Jobs are complete", "the run ends with one box",
                 "\"" + last_box + "\"");
    checks.check(form.jobCount() == 0 && samples.size() == static_cast<std::size_t>(options.jobs), "the queue is empty",
                 std::to_string(samples.size()) + " jobs ran");

    std::size_t playable = 0;
    std::string first_failure;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Every tenth is decoded in full; the others are probed.
        std::optional<std::string> why = fs::exists(outputs[i]) ? unplayable(outputs[i], i % 10 == 0)
                                                                : std::optional<std::string>("missing");
        if (!why) {
            ++playable;
        } else if (first_failure.empty()) {
            first_failure = outputs[i].filename().string() + ": " + *why;
        }
    }
    checks.check(playable == outputs.size(), "playable MP4s",
                 std::to_string(playable) + "/" + std::to_string(outputs.size()) + " (" +
                     std::to_string((outputs.size() + 9) / 10) + " decoded in full) " + first_failure);

    std::vector<std::string> leftovers;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.path().filename() == "rdvo") leftovers.push_back(entry.path().string());
    checks.check(leftovers.empty(), "no rdvo folder left",
                 leftovers.empty() ? std::string() : std::to_string(leftovers.size()) + ", first " + leftovers.front());

    std::string child_list;
    for (const auto& child : children) child_list += "\n    " + child;
    checks.check(children.empty() && jobs_with_children == 0, "no process left",
                 "after a job: " + std::to_string(jobs_with_children) + ", at the end: " +
                     std::to_string(children.size()) + child_list);

    checks.check(fds_at_end == fds_at_start, "file descriptors at the end as at the start",
                 std::to_string(fds_at_start.size()) + " -> " + std::to_string(fds_at_end.size()) + " (between jobs " +
                     std::to_string(fewest_fds) + ".." + std::to_string(most_fds) + ")" +
                     fd_difference(fds_at_start, fds_at_end));

    std::vector<double> rss, hwm, heap, heap_without_queue;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        rss.push_back(static_cast<double>(samples[i].rss_kb));
        hwm.push_back(static_cast<double>(samples[i].hwm_kb));
        heap.push_back(samples[i].heap_kb);
        const double waiting = static_cast<double>(options.jobs) - static_cast<double>(i + 1);
        heap_without_queue.push_back(samples[i].heap_kb - waiting * queued_job_kb);
    }
    std::printf("memory before the run: VmRSS %ld KB, VmHWM %ld KB, heap %.1f KB; after: %ld, %ld, %.1f\n",
                at_start.rss_kb, at_start.hwm_kb, at_start.heap_kb, at_end.rss_kb, at_end.hwm_kb, at_end.heap_kb);
    if (samples.size() >= 2) {
        std::printf("memory after each job, KB; slopes and trend in KB per job (trend: median over the 2nd half)\n");
        std::printf("  %-13s %9s %9s %9s %9s %9s %9s %9s\n", "", "first", "last", "min", "max", "slope", "2nd half",
                    "trend");
        bool steady = report_series("VmRSS", rss, kRssGrowthLimitKbPerJob);
        steady = report_series("VmHWM", hwm, kRssGrowthLimitKbPerJob) && steady;
        report_series("heap in use", heap, 0);
        steady = report_series("heap - queue", heap_without_queue, kHeapGrowthLimitKbPerJob) && steady;
        std::printf("  (a queued job holds %.2f KB of heap)\n", queued_job_kb);
        checks.check(steady,                     "memory not growing from job to job");
    }

    if (!options.csv.empty()) {
        std::ofstream csv(options.csv);
        csv << "job,vmrss_kb,vmhwm_kb,heap_kb,heap_without_queue_kb\n";
        for (std::size_t i = 0; i < samples.size(); ++i)
            csv << i + 1 << ',' << samples[i].rss_kb << ',' << samples[i].hwm_kb << ',' << samples[i].heap_kb << ','
                << heap_without_queue[i] << '\n';
    }
    if (options.keep) {
        std::printf("work folder kept: %s\n", work.c_str());
    } else {
        fs::remove_all(work);
    }
    return checks.ok() ? 0 : 1;
}
