#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "fake_tools.h"
#include "platform/recording_shutdown.h"
#include "runner/files.h"
#include "runner/job_runner.h"

namespace {

namespace fs = std::filesystem;

struct Buttons {
    bool start = false;
    bool abort = false;
    bool del = false;
    bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Buttons& b) {
    return os << "{start " << b.start << ", abort " << b.abort << ", delete " << b.del << "}";
}

struct Box {
    MsgKind kind;
    std::string text;
};

class RecordingDialogs : public Dialogs {
public:
    void message(MsgKind kind, const std::string& text, MsgButton) override { boxes.push_back({kind, text}); }
    void default_error(const std::string& text) override { boxes.push_back({MsgKind::Error, text}); }
    std::optional<std::string> open_file(const std::vector<FileFilter>&, const std::string&) override { return {}; }
    std::optional<std::string> save_file(const std::vector<FileFilter>&, const std::string&) override { return {}; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.text);
        return out;
    }
    std::vector<Box> boxes;
};

// The real launcher, with a hook that runs while the n-th tool of the run is being waited for.
class HookedLauncher : public Launcher {
public:
    LaunchResult ExecAndWait(const std::string& exe, const std::string& params, std::uint16_t show) override {
        const int call = calls++;
        std::unique_ptr<QTimer> timer;
        if (auto hook = hooks.find(call); hook != hooks.end()) {
            // Runs once the tool has announced itself, i.e. from inside the wait.
            timer = std::make_unique<QTimer>();
            QObject::connect(timer.get(), &QTimer::timeout, [this, t = timer.get(), action = hook->second] {
                if (read_lines(ready_file).size() > lines_seen) {
                    t->stop();
                    action();
                }
            });
            lines_seen = read_lines(ready_file).size();
            timer->start(5);
        }
        return real.ExecAndWait(exe, params, show);
    }
    void stop() override { real.stop(); }

    ProcessLauncher real;
    std::map<int, std::function<void()>> hooks;
    std::string ready_file; // every fake tool appends a line here when it starts
    std::size_t lines_seen = 0;
    int calls = 0;
};

// The main window as far as the runner sees it, with Add and Delete as the window does them.
class FakeHost : public RunnerHost {
public:
    int job_count() const override { return static_cast<int>(queue.size()); }
    const Tjobsrec& head_job() const override { return queue.front(); }
    void advance_queue() override { queue.pop_front(); }
    bool is_running() const override { return running_; }
    void set_running(bool r) override { running_ = r; }
    void set_folders(const std::string& outdir_, const std::string& workdir_) override {
        outdir = outdir_;
        workdir = workdir_;
        workdir_existed.push_back(fs::exists(workdir_));
    }
    void enable_start(bool e) override { buttons.start = e; }
    void enable_abort(bool e) override { buttons.abort = e; }
    void enable_delete(bool e) override { buttons.del = e; }
    bool delete_intermediate_checked() const override { return cleanup; }
    bool shutdown_checked() const override { return shutdown_box; }
    std::string virtualdub_path() const override { return vd; }
    std::string nero_path() const override { return nero; }
    std::string mp4box_path() const override { return mp4box; }
    std::string program_folder() const override { return "/opt/rendavo"; }
    Dialogs& dialogs() override { return boxes; }
    Launcher& launcher() override { return launch; }
    SystemShutdown& system_shutdown() override { return power; }

    void add(const Tjobsrec& job, const JobRunner& runner) {
        queue.push_back(job);
        if (!running_ && !runner.active()) buttons.start = true;
        buttons.del = true;
    }
    bool remove(std::size_t line) {
        if (line == 0 && running_) return false;
        queue.erase(queue.begin() + static_cast<long>(line));
        if (queue.empty()) buttons.start = false;
        return true;
    }

    std::deque<Tjobsrec> queue;
    bool running_ = false;
    std::string outdir, workdir;
    std::vector<bool> workdir_existed;
    Buttons buttons;
    bool cleanup = false;
    bool shutdown_box = false;
    std::string vd, nero, mp4box;
    RecordingDialogs boxes;
    HookedLauncher launch;
    RecordingShutdown power;
};

// The fake scripts name their job, so a tool can show which job it ran for.
ScriptWriters fake_writers() {
    return {
        [](TextFile& f, const Tjobsrec& job, const std::string& workdir, const std::string& appdir) {
            f.writeln("video " + job.infile + " " + workdir + " " + appdir);
        },
        [](TextFile& f, const Tjobsrec& job, const std::string& appdir) { f.writeln("avs " + job.infile + " " + appdir); },
    };
}

// Every tool appends "<name>|<folder>|<arg>|<arg>..." to the log and a line to `ready`.
std::string record(const std::string& log, const std::string& ready) {
    return "{ printf '%s|%s' \"$(basename \"$0\")\" \"$PWD\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> '" +
           log + "'\necho $$ >> '" + ready + "'\n";
}

const std::string kVideoWork =
    "dir=$(dirname \"$2\")\necho \"files $(ls \"$dir\" | tr '\\n' ' ')\" >> \"$LOG\"\n"
    "head -n 1 \"$2\" | tr -d '\\r' >> \"$LOG\"\n"
    "for f in input.wav input.avi codec; do echo video > \"$dir/$f\"; done\n";
const std::string kAudioWork = "while [ $# -gt 0 ]; do [ \"$1\" = -of ] && echo aac > \"$2\"; shift; done\n";
const std::string kMuxWork = "for last; do :; done\necho mp4 > \"$last\"\n";
const std::string kHang = "sleep 60 &\nwait\n";

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.launch.ready_file = dir / "ready";
        set_tools(kVideoWork, kAudioWork, kMuxWork);
    }

    // Writes the three fake tools with their work after the recording line.
    void set_tools(const std::string& video, const std::string& audio, const std::string& mux) {
        const std::string prelude = "LOG='" + log() + "'\n" + record(log(), dir / "ready");
        write_tool(dir / "tools/VirtualDub.exe", prelude + video);
        write_tool(dir / "tools/NeroAACEnc.exe", prelude + audio);
        write_tool(dir / "tools/MP4Box.exe", prelude + mux);
        host.vd = dir / "tools/VirtualDub.exe";
        host.nero = dir / "tools/NeroAACEnc.exe";
        host.mp4box = dir / "tools/MP4Box.exe";
    }

    Tjobsrec job(const std::string& name, const std::string& folder) {
        Tjobsrec j;
        j.infile = dir / ("in/" + name + ".avi");
        j.outfile = dir / (folder + "/" + name + "_rdvo.mp4");
        j.nrqualmode = 1;
        j.nrquality = "0.4";
        j.nrbitrate = "64000";
        write_file(j.infile, "source " + name);
        fs::create_directories(dir / folder);
        return j;
    }

    std::string log() const { return dir / "log"; }
    // The tools that ran, by name.
    std::vector<std::string> tools_run() const {
        std::vector<std::string> names;
        for (const auto& line : read_lines(log()))
            if (line.find(".exe|") != std::string::npos) names.push_back(line.substr(0, line.find('|')));
        return names;
    }

    TempDir dir;
    FakeHost host;
    JobRunner runner{host, fake_writers()};
};

TEST_F(RunnerTest, RefusesToStartWithoutVideoToolOrJobs) {
    host.nero = host.mp4box = "";
    host.vd = dir / "tools/missing.exe";
    host.queue.push_back(job("a", "out"));
    runner.start();
    EXPECT_EQ(host.boxes.texts(),
              std::vector<std::string>{"Please, press on the Settings button and set up the path to virtualdub.exe"});

    host.vd = dir / "tools/VirtualDub.exe";
    host.queue.clear();
    runner.start();
    EXPECT_EQ(host.boxes.texts().back(), "There is no job in job list");
    EXPECT_FALSE(host.running_);
    EXPECT_EQ(host.launch.calls, 0);
}

TEST_F(RunnerTest, ThreeJobsIntoOneFolderWithCleanUp) {
    host.cleanup = true;
    for (const char* name : {"a", "b", "c"}) host.queue.push_back(job(name, "out"));
    host.buttons = {true, false, true};
    runner.start();

    EXPECT_EQ(host.boxes.texts(), std::vector<std::string>{"Jobs are complete"});
    EXPECT_TRUE(host.queue.empty());
    EXPECT_FALSE(host.running_);
    EXPECT_EQ(host.buttons, (Buttons{false, false, false})) << "Delete stays as the last job left it";
    // The folder went after each job, and each job made it anew.
    EXPECT_EQ(host.workdir_existed, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(fs::exists(dir / "out/rdvo"));
    EXPECT_EQ(host.workdir, dir / "out/rdvo/");

    const std::string work = dir / "out/rdvo/";
    const std::string tools = dir / "tools";
    const auto lines = read_lines(log());
    ASSERT_EQ(lines.size(), 15u);
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i));
        const auto at = static_cast<std::size_t>(i) * 5;
        EXPECT_EQ(lines[at], "VirtualDub.exe|" + tools + "|/s|" + work + "vdscript.vcf|/x");
        EXPECT_EQ(lines[at + 1], "files input.avs vdscript.vcf ") << "nothing left from the job before";
        EXPECT_EQ(lines[at + 2], "video " + dir / ("in/" + name + ".avi") + " " + work + " /opt/rendavo");
        EXPECT_EQ(lines[at + 3], "NeroAACEnc.exe|" + tools + "|-q|0.4|-if|" + work + "input.wav|-of|" + work +
                                     "output_aac.mp4");
        EXPECT_EQ(lines[at + 4], "MP4Box.exe|" + tools + "|-add|" + work + "input.avi#video|-add|" + work +
                                     "output_aac.mp4|" + dir / ("out/" + name + "_rdvo.mp4"));
        EXPECT_EQ(read_file(dir / ("out/" + name + "_rdvo.mp4")), "mp4\n");
    }
}

TEST_F(RunnerTest, TwoFoldersWithoutCleanUpKeepTheirOwnFiles) {
    host.queue = {job("a", "one"), job("b", "two")};
    runner.start();
    EXPECT_EQ(host.boxes.texts(), std::vector<std::string>{"Jobs are complete"});
    for (const auto& [folder, name] : {std::pair{"one", "a"}, std::pair{"two", "b"}}) {
        const std::string work = dir / (std::string(folder) + "/rdvo/");
        for (const char* file : kIntermediateFiles) EXPECT_TRUE(fs::exists(work + file)) << work << file;
        EXPECT_EQ(read_file(work + "input.avs"), "avs " + dir / ("in/" + std::string(name) + ".avi") + " /opt/rendavo\r\n");
    }
}

TEST_F(RunnerTest, AddAndDeleteDuringARun) {
    host.queue = {job("a", "out"), job("b", "out"), job("c", "out")};
    const Tjobsrec added = job("d", "out");
    host.launch.hooks[0] = [&] {
        EXPECT_TRUE(host.running_);
        EXPECT_FALSE(host.remove(0)) << "the running job stays";
        EXPECT_TRUE(host.remove(1)); // b
        host.add(added, runner);
        runner.start(); // a second run cannot begin inside the first
    };
    runner.start();
    EXPECT_EQ(host.boxes.texts(), std::vector<std::string>{"Jobs are complete"});
    for (const char* name : {"a", "c", "d"}) EXPECT_TRUE(fs::exists(dir / ("out/" + std::string(name) + "_rdvo.mp4")));
    EXPECT_FALSE(fs::exists(dir / "out/b_rdvo.mp4"));
    EXPECT_EQ(tools_run().size(), 9u);
    EXPECT_FALSE(host.buttons.start);
}

TEST_F(RunnerTest, ButtonsWhileAJobRuns) {
    struct Case {
        int jobs;
        Buttons before;
        Buttons during;
    };
    // Delete goes off only when the running job was the only one; otherwise it is left alone.
    for (const Case c : {Case{1, {true, false, true}, {false, true, false}},
                         Case{2, {true, false, true}, {false, true, true}},
                         Case{2, {true, false, false}, {false, true, false}}}) {
        FakeHost& h = host;
        h.queue.clear();
        h.launch.calls = 0;
        for (int i = 0; i < c.jobs; ++i) h.queue.push_back(job("j" + std::to_string(i), "out"));
        h.buttons = c.before;
        Buttons during;
        bool running_during = false;
        h.launch.hooks[0] = [&] {
            during = h.buttons;
            running_during = h.running_;
        };
        runner.start();
        EXPECT_EQ(during, c.during) << c.jobs << " jobs";
        EXPECT_TRUE(running_during);
    }
}

class AbortTest : public RunnerTest, public ::testing::WithParamInterface<int> {};

TEST_P(AbortTest, AbortDuringAStepEndsTheToolAndTheRun) {
    const int step = GetParam();
    set_tools(step == 0 ? kHang : kVideoWork, step == 1 ? kHang : kAudioWork, step == 2 ? kHang : kMuxWork);
    host.cleanup = true;
    host.queue = {job("a", "out"), job("b", "out")};
    write_file(host.queue[0].outfile, "old output");
    Buttons aborting;
    host.launch.hooks[step] = [&] {
        runner.abort();
        aborting = host.buttons;
        EXPECT_FALSE(host.running_);
    };
    runner.start();

    const std::vector<std::string> all{"VirtualDub.exe", "NeroAACEnc.exe", "MP4Box.exe"};
    EXPECT_EQ(tools_run(), std::vector<std::string>(all.begin(), all.begin() + step + 1)) << "no later tool starts";
    for (const auto& pid : read_lines(dir / "ready")) EXPECT_TRUE(process_goes(std::stoi(pid)));
    EXPECT_FALSE(has_unreaped_child());
    EXPECT_EQ(host.boxes.texts(), std::vector<std::string>{"Canceled by user"});
    EXPECT_EQ(host.queue.size(), 2u);
    EXPECT_EQ(host.queue.front().infile, dir / "in/a.avi");
    EXPECT_FALSE(host.running_);
    EXPECT_EQ(aborting, (Buttons{false, true, true}));
    EXPECT_EQ(host.buttons, (Buttons{true, false, true}));
    EXPECT_FALSE(fs::exists(dir / "out/rdvo")) << "the clean-up runs after an abort too";
    if (step < 2) {
        EXPECT_EQ(read_file(dir / "out/a_rdvo.mp4"), "old output");
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, AbortTest, ::testing::Values(0, 1, 2));

TEST_F(RunnerTest, AFailedJobIsReportedAndEndsTheRun) {
    struct Case {
        const char* name;
        std::string video, audio, mux;
        std::string nero_path; // empty: the fake
        std::function<void(const std::string& folder)> prepare_folder;
        std::string message; // after "Job failed: <infile>\n"; $W is the working folder
        std::size_t tools;
    };
    const auto rdvo_is_a_file = [](const std::string& folder) { write_file(folder + "/rdvo", "in the way"); };
    const auto script_is_a_folder = [](const std::string& folder) { fs::create_directories(folder + "/rdvo/input.avs"); };
    const auto no_folder = [](const std::string& folder) { fs::remove_all(folder); };
    const std::vector<Case> cases = {
        {"exit code", "echo 'cannot open input file' >&2\nexit 1\n", kAudioWork, kMuxWork, "", nullptr,
         "VirtualDub.exe ended with exit code 1: cannot open input file", 1},
        {"killed", kVideoWork, "kill -KILL $$\n", kMuxWork, "", nullptr, "NeroAACEnc.exe was ended by signal SIGKILL", 2},
        {"writes nothing", "exit 0\n", kAudioWork, kMuxWork, "", nullptr, "VirtualDub.exe did not write $Winput.wav", 1},
        {"no output file", kVideoWork, kAudioWork, "echo 'done' >&2\n", "", nullptr,
         "MP4Box.exe did not write " + dir / "out/a_rdvo.mp4" + ": done", 3},
        {"missing tool", kVideoWork, kAudioWork, kMuxWork, dir / "nowhere/NeroAACEnc.exe", nullptr,
         "Can not run " + dir / "nowhere/NeroAACEnc.exe", 1},
        {"output folder missing", kVideoWork, kAudioWork, kMuxWork, "", no_folder,
         "Cannot change into the output folder " + dir / "out" + ": File not found", 0},
        {"working folder blocked", kVideoWork, kAudioWork, kMuxWork, "", rdvo_is_a_file,
         "Cannot create the working folder " + dir / "out/rdvo" + ": I/O error 17", 0},
        {"script not writable", kVideoWork, kAudioWork, kMuxWork, "", script_is_a_folder,
         "Cannot write $Winput.avs: File access denied", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log());
        fs::remove_all(dir / "out");
        set_tools(c.video, c.audio, c.mux);
        if (!c.nero_path.empty()) host.nero = c.nero_path;
        host.boxes.boxes.clear();
        host.shutdown_box = true; // the report must stay on screen
        host.queue = {job("a", "out"), job("b", "out")};
        if (c.prepare_folder) c.prepare_folder(dir / "out");
        host.buttons = {false, false, false};
        runner.start();

        std::string message = c.message;
        if (const auto w = message.find("$W"); w != std::string::npos) message.replace(w, 2, dir / "out/rdvo/");
        ASSERT_EQ(host.boxes.boxes.size(), 1u);
        EXPECT_EQ(host.boxes.boxes[0].kind, MsgKind::Error);
        EXPECT_EQ(host.boxes.boxes[0].text, "Job failed: " + dir / "in/a.avi" + "\n" + message);
        EXPECT_EQ(tools_run().size(), c.tools) << "no step after the failed one";
        EXPECT_TRUE(host.power.lines.empty());
        EXPECT_EQ(host.queue.size(), 2u);
        EXPECT_EQ(host.queue.front().infile, dir / "in/a.avi");
        EXPECT_FALSE(host.running_);
        EXPECT_EQ(host.buttons, (Buttons{true, false, true}));
        EXPECT_FALSE(has_unreaped_child());
    }
}

TEST_F(RunnerTest, AFailedJobIsCleanedUpWhenTicked) {
    set_tools(kVideoWork, "exit 2\n", kMuxWork);
    host.cleanup = true;
    host.queue = {job("a", "out")};
    runner.start();
    EXPECT_EQ(host.boxes.texts().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "out/rdvo"));
}

TEST_F(RunnerTest, TheProgramsOwnScriptsFailTheJobWithoutACodecTemplate) {
    // appdir holds no xvid.res.
    JobRunner real{host, program_script_writers()};
    host.queue = {job("a", "out")};
    real.start();
    EXPECT_EQ(host.boxes.texts(), std::vector<std::string>{"Job failed: " + dir / "in/a.avi" + "\nCannot write " +
                                                           dir / "out/rdvo/vdscript.vcf" + ": File not found"});
    EXPECT_EQ(read_file(dir / "out/rdvo/vdscript.vcf"), "");
    EXPECT_TRUE(tools_run().empty());
}

TEST_F(RunnerTest, NeverDeletesTheInputAsTheOldOutput) {
    Tjobsrec same = job("a", "out");
    fs::create_hard_link(same.infile, dir / "out/a_rdvo.mp4");
    host.queue = {same};
    runner.start();
    EXPECT_EQ(host.boxes.texts(),
              std::vector<std::string>{"Job failed: " + same.infile + "\nOutput file must differ from input file"});
    EXPECT_EQ(read_file(same.infile), "source a");
    EXPECT_EQ(tools_run(), (std::vector<std::string>{"VirtualDub.exe", "NeroAACEnc.exe"}));
}

TEST_F(RunnerTest, AnExistingOutputIsReplaced) {
    host.queue = {job("a", "out")};
    write_file(dir / "out/a_rdvo.mp4", "old output");
    runner.start();
    EXPECT_EQ(read_file(dir / "out/a_rdvo.mp4"), "mp4\n");
}

TEST_F(RunnerTest, ShutdownAfterTheQueueOrAnAbort) {
    struct Case {
        const char* name;
        bool abort;
        bool running_after;
        Buttons buttons_after;
    };
    for (const Case c : {Case{"queue emptied", false, true, {false, true, false}},
                         Case{"aborted", true, false, {false, true, true}}}) {
        SCOPED_TRACE(c.name);
        host.power.lines.clear();
        host.boxes.boxes.clear();
        host.launch.calls = 0;
        host.launch.hooks.clear();
        set_tools(c.abort ? kHang : kVideoWork, kAudioWork, kMuxWork);
        if (c.abort) host.launch.hooks[0] = [&] { runner.abort(); };
        host.running_ = false;
        host.shutdown_box = true;
        host.queue = {job("a", "out")};
        runner.start();
        EXPECT_EQ(host.power.lines, std::vector<std::string>{"shutdown -s -f"});
        EXPECT_TRUE(host.boxes.boxes.empty()) << "no message before the system goes down";
        EXPECT_EQ(host.running_, c.running_after);
        EXPECT_EQ(host.buttons, c.buttons_after);
    }
}

TEST_F(RunnerTest, ClosingTheWindowEndsTheToolQuietly) {
    set_tools(kHang, kAudioWork, kMuxWork);
    host.shutdown_box = true;
    host.queue = {job("a", "out")};
    host.launch.hooks[0] = [&] { runner.end_for_exit(); };
    runner.start();
    EXPECT_TRUE(host.boxes.boxes.empty());
    EXPECT_TRUE(host.power.lines.empty());
    EXPECT_FALSE(host.running_);
    EXPECT_FALSE(runner.active());
    for (const auto& pid : read_lines(dir / "ready")) EXPECT_TRUE(process_goes(std::stoi(pid)));
}

TEST(DeleteIntermediateFiles, RemovesTheFolderOnlyWhenAskedAndSomethingWasThere) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        unsigned char removefolder;
        bool folder_stays;
    };
    const Case cases[] = {
        {"all six, remove", {"codec", "input.avi", "input.avs", "output_aac.mp4", "vdscript.vcf", "input.wav"}, 1, false},
        {"one, keep folder", {"codec"}, 0, true},
        {"none, empty folder stays", {}, 1, true},
        {"a stranger's file keeps it", {"input.wav", "notes.txt"}, 1, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string work = dir / "rdvo/";
        fs::create_directories(work);
        for (const auto& f : c.files) write_file(work + f, "x");
        deleteintermedfiles(work, c.removefolder);
        EXPECT_EQ(fs::exists(work), c.folder_stays) << c.name;
        for (const char* f : kIntermediateFiles) EXPECT_FALSE(fs::exists(work + f)) << c.name << " " << f;
        if (c.folder_stays && c.files.size() == 2) {
            EXPECT_TRUE(fs::exists(work + "notes.txt"));
        }
    }
}

} // namespace
